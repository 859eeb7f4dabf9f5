#!/usr/bin/env bash
# rvxplay in a window on a real X screen whose X server goes away in mid-playback (run inside
# tests/sample/with-xvfb.sh, which names the server's process in VV_XVFB_PID): rvxplay ends with
# status 1 and one line saying where the playback ended and that the display was lost, within a
# few seconds, and Xlib's own line and exit do not come instead.
# Usage: rvxplay_display_lost_xvfb_test.sh BIN_DIR
set -uo pipefail
bin=$1
. "$(dirname "$0")/../xvfb-common.sh"
[ -n "${VV_XVFB_PID:-}" ] || { echo "SKIP: the X server's process is not known" >&2; exit 77; }
# SDL's disk driver announces itself on standard error; its silent driver leaves rvxplay's lines
# alone there.
export SDL_AUDIODRIVER=dummy

"$bin/rvxdemo" --out "$work/movie.rvx" --seconds 10 || { echo "cannot make the movie" >&2; exit 1; }

# The id of the first window whose title starts with $1 (xwininfo reads every window's name).
find_window() { xwininfo -root -tree 2>/dev/null | awk -v t="\"$1" 'index($0, t) { print $1; exit }'; }

"$bin/rvxplay" "$work/movie.rvx" 2>"$work/err.txt" &
pid=$!
if wait_window rvxplay >/dev/null; then
  sleep 1.5  # well into the playback: frames are being shown
  kill "$VV_XVFB_PID"
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    fail "rvxplay still runs 10 s after the X server went away"
    kill -9 $pid
    wait $pid 2>/dev/null
  else
    wait $pid
    status=$?
    [ $status = 1 ] || fail "rvxplay ended with status $status, not 1"
  fi
  err=$(cat "$work/err.txt")
  lines=$(printf '%s\n' "$err" | grep -c .)
  [ "$lines" = 1 ] || fail "not one line on standard error but $lines: $err"
  printf '%s\n' "$err" |
    grep -Eq "^rvxplay: $work/movie\.rvx ended early at frame [1-9][0-9]* of 150: the display was lost \(ERR_DISPLAY_LOST\)$" ||
    fail "no line saying the display was lost: $err"
else
  kill $pid 2>/dev/null
  fail "the rvxplay window never appeared"
fi
finish "rvxplay with its X server gone"
