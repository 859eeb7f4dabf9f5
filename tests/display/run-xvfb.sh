#!/bin/sh
# Runs a test program on a private X server (Xvfb, on a display number it picks itself) with
# SDL's X11 video driver. Exits 77 (reported as skipped) only when Xvfb cannot be started here.
# Usage: run-xvfb.sh PROGRAM [ARGS...]
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run-xvfb: Xvfb is not installed; skipping" >&2
  exit 77
fi
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br 3>"$numberFile" >/dev/null 2>&1 &
server=$!
tries=0
display=""
while [ -z "$display" ]; do
  display=$(tr -dc '0-9' <"$numberFile")
  tries=$((tries + 1))
  if [ -z "$display" ] && { [ $tries -gt 100 ] || ! kill -0 $server 2>/dev/null; }; then
    echo "run-xvfb: Xvfb did not start; skipping" >&2
    kill $server 2>/dev/null
    rm -f "$numberFile"
    exit 77
  fi
  [ -z "$display" ] && sleep 0.1
done
rm -f "$numberFile"
# Under LeakSanitizer, the system libraries that SDL loads for X keep some memory to the end.
here=$(cd "$(dirname "$0")" && pwd)
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/xvfb-lsan.supp:print_suppressions=0"
export LSAN_OPTIONS
DISPLAY=":$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$@"
status=$?
kill $server 2>/dev/null
wait $server 2>/dev/null
exit $status
