#!/usr/bin/env bash
# Renders the window's looks under a fixed private Xvfb (1280x1024x24, fresh
# settings) into OUTDIR; with a REFERENCE_DIR, compares them pixel for pixel.
#   tools/window-shots.sh BUILD_DIR OUTDIR [REFERENCE_DIR]
set -euo pipefail
build=$1 out=$2 ref=${3:-}
cmake --build "$build" --target window_shots >/dev/null
home=$(mktemp -d)
numfile=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$numfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$home" "$numfile"' EXIT
for _ in $(seq 100); do [ -s "$numfile" ] && break; sleep 0.1; done
rm -rf "$out"
HOME=$home DISPLAY=":$(tr -d '[:space:]' <"$numfile")" QT_QPA_PLATFORM=xcb \
  "$build/tools/window_shots" render "$out"
if [ -n "$ref" ]; then
  "$build/tools/window_shots" compare "$ref" "$out"
fi
