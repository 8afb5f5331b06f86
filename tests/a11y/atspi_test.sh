#!/usr/bin/env bash
# The window through a screen reader's eyes: the real corvalt binary on a
# private Xvfb, a private session bus with the AT-SPI registry, and a pyatspi
# client (atspi_check.py) that reads roles and names and operates controls.
# Exit 77 (skipped) only when the bus or its tools are missing.
# Usage: atspi_test.sh CORVALT_BINARY
set -u
binary="$1"
here="$(cd "$(dirname "$0")" && pwd)"

skip() { echo "SKIPPED: $*"; exit 77; }
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (package dbus)"
command -v Xvfb >/dev/null || skip "Xvfb is missing"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is missing"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || skip "python3-pyatspi is missing"

work="$(mktemp -d)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

exec dbus-run-session -- bash -s "$binary" "$here" <<'INNER'
set -u
binary="$1"; here="$2"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "SKIPPED: no session bus"; exit 77; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT

. "$here/../../scripts/lib/xvfb.sh"
xvfb_start 1280x1024x24 || exit 1
# Stopped by cleanup with the rest, before its wait.
pids+=("$XVFB_PID")

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
ok=""
for _ in $(seq 300); do
  if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1; then ok=1; break; fi
  sleep 0.1
done
[ -n "$ok" ] || { echo "SKIPPED: the accessibility bus did not start"; exit 77; }

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0
/usr/bin/python3 "$here/atspi_check.py" "$binary" "$HOME/corvalt.log"
status=$?
[ $status -eq 0 ] || { echo "--- corvalt output"; cat "$HOME/corvalt.log"; }
exit $status
INNER
