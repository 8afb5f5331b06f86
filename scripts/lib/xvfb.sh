# Sourced by the scripts, tools and tests that need an X server of their own:
#   . scripts/lib/xvfb.sh
#   xvfb_start [WIDTHxHEIGHTxDEPTH]   (default 1280x1024x24)
# starts a private Xvfb on a free display (-displayfd: the server picks the
# number and reports it, so parallel runs never collide), exports DISPLAY and
# XVFB_PID, and stops the server when the calling shell exits. An EXIT trap
# the caller set before stays in force. Returns 1, with a message, when the
# server does not come up within 20 seconds.

xvfb_start() {
  local screen=${1:-1280x1024x24} numfile previous
  numfile=$(mktemp) || return 1
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$numfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  # Run after whatever the caller already does on exit.
  previous=$(trap -p EXIT)
  if [ -n "$previous" ]; then
    eval "set -- $previous"  # trap -- 'COMMAND' EXIT
    trap "$3
kill $XVFB_PID 2>/dev/null || true" EXIT
  else
    trap "kill $XVFB_PID 2>/dev/null || true" EXIT
  fi
  local _
  for _ in $(seq 200); do
    [ -s "$numfile" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$numfile" ]; then
    rm -f "$numfile"
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(tr -d '[:space:]' <"$numfile")"
  export DISPLAY XVFB_PID
  rm -f "$numfile"
}
