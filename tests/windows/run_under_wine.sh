#!/usr/bin/env bash
# Runs one Windows program under Wine on a private Xvfb:
#   run_under_wine.sh WINE PREFIX PROGRAM [ARGS...]
# The prefix is made on first use (wineboot); the Wine server is ended with
# the program, so no Wine process outlives the run.
set -euo pipefail
wine=$1 prefix=$2
shift 2
. "$(dirname "$0")/../../scripts/lib/xvfb.sh"
xvfb_start 1024x768x24
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and no installer dialog comes up.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
trap '"$wineserver" -k 2>/dev/null || true; kill $XVFB_PID 2>/dev/null || true' EXIT
status=0
"$wine" "$@" 2> >(grep -v -e 'syswow64' -e 'has been updated' >&2) || status=$?
# A new prefix is written out when the server ends in its own time; later
# runs do not wait for that.
if [ "$1" = wineboot ]; then "$wineserver" -w; fi
exit $status
