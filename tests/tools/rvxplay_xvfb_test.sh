#!/usr/bin/env bash
# rvxplay in a window on a real X screen (run inside tests/sample/with-xvfb.sh): space pauses
# (no frame is shown and the play clock stands still) and resumes, f switches full screen, q
# stops with status 0; without --headless a missing display is refused with one line.
# Usage: rvxplay_xvfb_test.sh BIN_DIR
set -uo pipefail
bin=$1
. "$(dirname "$0")/../xvfb-common.sh"

"$bin/rvxdemo" --out "$work/movie.rvx" --seconds 10 || { echo "cannot make the movie" >&2; exit 1; }

lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }

# The id of the first window whose title starts with $1 (xwininfo reads every window's name).
find_window() { xwininfo -root -tree 2>/dev/null | awk -v t="\"$1" 'index($0, t) { print $1; exit }'; }

press() {
  xdotool windowfocus "$1" 2>/dev/null
  xdotool key "$2"
}

crc="$work/crc.txt"
"$bin/rvxplay" --frames-crc "$crc" "$work/movie.rvx" 2>"$work/err.txt" &
pid=$!
if id=$(wait_window rvxplay); then
  sleep 1.5
  press "$id" space
  # The pause has taken hold once no frame has come for half a second (they come every 67 ms).
  paused_at=$(lines "$crc")
  for _ in $(seq 1 50); do
    sleep 0.5
    now=$(lines "$crc")
    [ "$now" = "$paused_at" ] && break
    paused_at=$now
  done
  sleep 2
  still=$(lines "$crc")
  [ "$paused_at" = "$still" ] || fail "frames were shown while paused ($paused_at, then $still)"
  press "$id" space
  sleep 1
  resumed=$(lines "$crc")
  [ "$resumed" -gt "$still" ] || fail "no frame after resuming ($still, then $resumed)"
  press "$id" f
  sleep 0.7
  import -window root "$work/full.png"
  # Full screen: the 640x480 picture is scaled to the 720-pixel height, black bars at the sides.
  bar=$(convert "$work/full.png" -crop 150x720+0+0 +repage -colorspace Gray -format '%[fx:mean]' info:)
  pic=$(convert "$work/full.png" -crop 900x700+190+10 +repage -colorspace Gray -format '%[fx:mean]' info:)
  awk -v b="$bar" -v p="$pic" 'BEGIN { exit !(b < 0.01 && p > 0.1) }' ||
    fail "f did not show the picture full screen (bar $bar, picture $pic)"
  press "$id" q
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    fail "q did not end rvxplay"
    kill $pid
  else
    wait $pid
    status=$?
    [ $status = 0 ] || fail "rvxplay ended with $status after q"
  fi
  total=$(lines "$crc")
  [ "$total" -lt 150 ] || fail "q did not stop the playback early ($total frames shown)"
  # The play clock stood still during the pause: no gap of the pause's length between frames.
  gap=$(awk 'NR > 1 { g = $2 - t; if (g > m) m = g } { t = $2 } END { print m + 0 }' "$crc")
  [ "$gap" -lt 1200 ] || fail "the play clock ran on during the pause (a gap of $gap ms between frames)"
else
  kill $pid 2>/dev/null
  fail "the rvxplay window never appeared"
fi

# Without a display, a windowed playback is refused with status 1 and one line, rvxplay's,
# saying why: SDL left to try every video driver (Wayland's among them, whose library complains
# of a missing runtime folder) adds nothing of its own.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER "$bin/rvxplay" "$work/movie.rvx" 2>&1)
status=$?
[ $status = 1 ] || fail "without a display: status $status, not 1"
printf '%s\n' "$out" | grep -q '^rvxplay: cannot open a window: no display' ||
  fail "without a display: no line saying so: $out"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "without a display: more than rvxplay's one line: $out"

# Sound through ALSA: on a machine without a sound card ALSA's own lines stay away from the user;
# whatever reaches standard error is rvxplay's (its line about playing without sound).
"$bin/rvxdemo" --out "$work/short.rvx" --seconds 1 || fail "cannot make the short movie"
out=$(SDL_AUDIODRIVER=alsa "$bin/rvxplay" "$work/short.rvx" 2>&1)
status=$?
[ $status = 0 ] || fail "with ALSA: status $status: $out"
if printf '%s\n' "$out" | grep -v '^$' | grep -qv '^rvxplay: '; then
  fail "with ALSA: lines that are not rvxplay's reached the user: $out"
fi

finish "rvxplay under X"
