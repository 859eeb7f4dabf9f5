#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) on a free display number, with DISPLAY set, and
# stops the server afterwards. Exits 77 (a skipped test) when Xvfb is missing or cannot start.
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
xvfb_pid=
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; }
trap stop_xvfb EXIT
for n in $(seq 91 160); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 "$size" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    export DISPLAY=":$n" SDL_VIDEODRIVER=x11
    unset WAYLAND_DISPLAY
    # Under LeakSanitizer: the system libraries SDL loads keep some memory to the end.
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/xvfb-lsan.supp"
    export LSAN_OPTIONS
    "$@"
    exit $?
  fi
  stop_xvfb
  xvfb_pid=
done
echo "with-xvfb: SKIP: no X server could be started" >&2
exit 77
