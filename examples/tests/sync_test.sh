#!/usr/bin/env bash
# The synchronous example host on a real X screen (run inside tests/sample/with-xvfb.sh): the
# engine's own window shows the frames, the movie plays to its end with every frame shown or
# skipped and status 0, and Escape in the engine's window stops it early with status 0. Without
# a display the host plays the whole movie on the null screen, also without a sound device.
# Usage: sync_test.sh SYNC_HOST RVXPROBE MOVIE
set -uo pipefail
host=$1
probe=$2
movie=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tests/xvfb-common.sh"
. "$here/movie-facts.sh"
. "$here/window-checks.sh"

movie_facts "$probe" "$movie"

# The engine's window is the only top-level window with a title on this screen: the first
# child of the root that has a name.
find_window() { xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "/ { print $1; exit }'; }

# The whole movie in the engine's window.
"$host" "$movie" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
if id=$(wait_window engine); then
  sleep 1.5
  shot "$id" "$work/playing.png"
  awk -v m="$(mean "$work/playing.png")" 'BEGIN { exit !(m > 0.25) }' ||
    fail "no picture in the engine's window while playing (mean $(mean "$work/playing.png"))"
  wait_end $pid 600
  [ "$status" = 0 ] || fail "status $status after the whole movie: $(cat "$work/err.txt")"
  check_end "$work/out.txt" OK
  [ $((shown + skipped)) = "$frames" ] || fail "$shown frames shown and $skipped skipped of $frames"
  [ "$shown" -gt 0 ] || fail "no frame shown"
else
  kill $pid 2>/dev/null
  fail "the engine's window never appeared"
fi

# Escape in the engine's window stops the playback.
"$host" "$movie" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
if id=$(wait_window engine); then
  sleep 1
  xdotool windowfocus "$id" 2>/dev/null
  xdotool key Escape
  wait_end $pid 100
  [ "$status" = 0 ] || fail "Escape: status $status, not 0: $(cat "$work/err.txt")"
  check_end "$work/out.txt" ERR_STOPPED
  [ "$((shown + skipped))" -lt "$frames" ] || fail "Escape: the playback did not end early ($shown frames)"
else
  kill $pid 2>/dev/null
  fail "Escape: the engine's window never appeared"
fi

# No display: the null screen, the whole movie, every frame shown or (late, on a loaded machine)
# skipped; with the sound device, and without one (the movie then plays silent).
# SDL sound driver | a line expected on stderr
while IFS='|' read -r driver line; do
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER="$driver" "$host" "$movie" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ $status = 0 ] || fail "null screen, $driver: status $status: $(cat "$work/err.txt")"
  grep -q "$line" "$work/err.txt" || fail "null screen, $driver: no line '$line'"
  check_end "$work/out.txt" OK
  [ $((shown + skipped)) = "$frames" ] || fail "null screen, $driver: $shown frames shown and $skipped skipped of $frames"
  [ "$shown" -gt 0 ] || fail "null screen, $driver: no frame shown"
done <<CASES
$SDL_AUDIODRIVER|playing on the null screen
no-such-driver|no sound device: playing without sound
CASES

finish "synchronous host"
