#!/usr/bin/env bash
# The windowed example host on a real X screen (run inside tests/sample/with-xvfb.sh): the
# frames reach its window, also after it has moved; space pauses (the picture stands still)
# and resumes (it moves again); - and + change the volume in 3 dB steps between the device's limits; the movie then
# plays to its end, every frame shown or skipped, with status 0. Escape, and closing the window
# when the X close helper is given, stop a playback early with status 0. Without a sound device
# the movie plays silent.
# Usage: windowed_test.sh WINDOWED_HOST RVXPROBE MOVIE [X_CLOSE_HELPER]
set -uo pipefail
host=$1
probe=$2
movie=$3
closer=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tests/xvfb-common.sh"
. "$here/movie-facts.sh"
. "$here/window-checks.sh"

movie_facts "$probe" "$movie"

# The id of the first window whose title starts with $1 (xwininfo reads every window's name).
find_window() { xwininfo -root -tree 2>/dev/null | awk -v t="\"$1" 'index($0, t) { print $1; exit }'; }
press() {
  xdotool windowfocus "$1" 2>/dev/null
  xdotool key "$2"
}
differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print int($1) }'; }

# The whole movie, with pause, resume, a move of the window and the volume keys on the way.
"$host" "$movie" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
if id=$(wait_window windowed-host); then
  sleep 1.5
  shot "$id" "$work/playing.png"
  awk -v m="$(mean "$work/playing.png")" 'BEGIN { exit !(m > 0.25) }' ||
    fail "no picture in the window while playing (mean $(mean "$work/playing.png"))"
  press "$id" space
  sleep 1  # a frame comes every 67 ms: the pause has taken hold by now
  shot "$id" "$work/paused1.png"
  sleep 1
  shot "$id" "$work/paused2.png"
  [ "$(differing "$work/paused1.png" "$work/paused2.png")" = 0 ] || fail "the picture moved while paused"
  press "$id" space
  sleep 0.5
  shot "$id" "$work/resumed.png"
  [ "$(differing "$work/paused2.png" "$work/resumed.png")" != 0 ] || fail "the picture stood still after resuming"
  # Moved on the screen, the window keeps getting the frames: the host follows its client area.
  xdotool windowmove "$id" 600 200
  sleep 0.7
  shot "$id" "$work/moved1.png"
  sleep 0.3
  shot "$id" "$work/moved2.png"
  awk -v m="$(mean "$work/moved2.png")" 'BEGIN { exit !(m > 0.25) }' ||
    fail "no picture in the window after it moved (mean $(mean "$work/moved2.png"))"
  [ "$(differing "$work/moved1.png" "$work/moved2.png")" != 0 ] || fail "the picture stood still after the move"
  for key in minus minus KP_Subtract plus KP_Add equal equal equal; do press "$id" "$key"; done
  wait_end $pid 600
  [ "$status" = 0 ] || fail "status $status after the whole movie: $(cat "$work/err.txt")"
  want=$'paused\nplaying\nvolume -3.0 dB\nvolume -6.0 dB\nvolume -9.0 dB\nvolume -6.0 dB\nvolume -3.0 dB\nvolume 0.0 dB\nvolume 0.0 dB\nvolume 0.0 dB'
  got=$(grep -v '^end:' "$work/out.txt")
  if grep -q 'no sound device' "$work/err.txt"; then
    want=$'paused\nplaying'$(printf '\nvolume: no sound%.0s' 1 2 3 4 5 6 7 8)
  fi
  [ "$got" = "$want" ] || fail "the keys' lines were"$'\n'"$got"$'\n'"not"$'\n'"$want"
  check_end "$work/out.txt" OK
  [ $((shown + skipped)) = "$frames" ] || fail "$shown frames shown and $skipped skipped of $frames"
  [ "$shown" -gt 0 ] || fail "no frame shown"
else
  kill $pid 2>/dev/null
  fail "the window never appeared"
fi

# Early stops: Escape, and the window's close. Each ends the playback with ERR_STOPPED and
# status 0, long before the movie's end.
stops="Escape"
[ -n "$closer" ] && stops="$stops close"
for how in $stops; do
  "$host" "$movie" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  if id=$(wait_window windowed-host); then
    sleep 1
    if [ "$how" = close ]; then "$closer" "$id" || fail "the close helper failed"; else press "$id" "$how"; fi
    wait_end $pid 100
    [ "$status" = 0 ] || fail "$how: status $status, not 0: $(cat "$work/err.txt")"
    grep -qx 'stop asked' "$work/out.txt" || fail "$how: no stop asked"
    check_end "$work/out.txt" ERR_STOPPED
    [ "$((shown + skipped))" -lt "$frames" ] || fail "$how: the playback did not end early ($shown frames)"
  else
    kill $pid 2>/dev/null
    fail "$how: the window never appeared"
  fi
done
# Without a sound device the movie plays silent and the volume keys say so.
SDL_AUDIODRIVER=no-such-driver "$host" "$movie" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
if id=$(wait_window windowed-host); then
  sleep 1
  press "$id" minus
  press "$id" Escape
  wait_end $pid 100
  [ "$status" = 0 ] || fail "no sound device: status $status, not 0: $(cat "$work/err.txt")"
  grep -q 'no sound device: playing without sound' "$work/err.txt" || fail "no sound device: no line saying so"
  grep -qx 'volume: no sound' "$work/out.txt" || fail "no sound device: the volume key did not say there is no sound"
  check_end "$work/out.txt" ERR_STOPPED
  [ "$shown" -gt 0 ] || fail "no sound device: no frame shown"
else
  kill $pid 2>/dev/null
  fail "no sound device: the window never appeared"
fi

[ -n "$closer" ] || echo "windowed host: the window's close not checked (no X close helper)"

finish "windowed host under X"
