#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, on a display number it picks itself, so that runs
# side by side never share or kill each other's server), with DISPLAY set (and the server's
# process id in VV_XVFB_PID, for a test of a server that goes away), and stops the server
# afterwards. Exits 77 (a skipped test) when Xvfb is missing or cannot start.
# Usage: with-xvfb.sh [--size WxHxD] COMMAND [ARGS...]
set -uo pipefail
size=1280x720x24
if [ "${1:-}" = --size ]; then
  size=$2
  shift 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: SKIP: Xvfb is not installed (Debian package xvfb)" >&2
  exit 77
fi
numberFile=$(mktemp)
xvfb_pid=
stop_xvfb() {
  rm -f "$numberFile"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap stop_xvfb EXIT
# -displayfd: the server takes the first free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 1 200); do
  display=$(tr -dc '0-9' <"$numberFile")
  [ -n "$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with-xvfb: SKIP: no X server could be started" >&2
  exit 77
fi
export DISPLAY=":$display" SDL_VIDEODRIVER=x11 VV_XVFB_PID=$xvfb_pid
unset WAYLAND_DISPLAY
# Under LeakSanitizer: the system libraries SDL loads keep some memory to the end; the list of
# suppressions used is not printed, so that a test that reads what a program wrote sees only it.
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/xvfb-lsan.supp:print_suppressions=0"
export LSAN_OPTIONS
"$@"
exit $?
