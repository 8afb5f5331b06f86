#!/usr/bin/env bash
# Renders the window's looks under a fixed private Xvfb (1280x1024x24, fresh
# settings) into OUTDIR; with a REFERENCE_DIR, compares them pixel for pixel.
#   tools/window-shots.sh BUILD_DIR OUTDIR [REFERENCE_DIR]
set -euo pipefail
build=$1 out=$2 ref=${3:-}
cmake --build "$build" --target window_shots >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$(dirname "$0")/../scripts/lib/xvfb.sh"
xvfb_start 1280x1024x24
rm -rf "$out"
HOME=$home QT_QPA_PLATFORM=xcb "$build/tools/window_shots" render "$out"
if [ -n "$ref" ]; then
  "$build/tools/window_shots" compare "$ref" "$out"
fi
