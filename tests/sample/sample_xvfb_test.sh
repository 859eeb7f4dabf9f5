#!/usr/bin/env bash
# The sample player on a real X screen (run inside with-xvfb.sh, screen 1280x720): it plays a
# movie to the end and exits 0, with the frame shown centred (letterboxed) mid-play; Escape and
# F12 end playback early with 0; another key does nothing; with no command line or a missing
# file it shows its message and exits 255. The sound goes to SDL's "disk" driver.
# Usage: sample_xvfb_test.sh BIN_DIR
set -uo pipefail
bin=$1
. "$(dirname "$0")/../xvfb-common.sh"
title="Velvane 0.4.2 Sample Player"

"$bin/rvxdemo" --out "$work/short.rvx" --seconds 3 || { echo "cannot make the movie" >&2; exit 1; }
"$bin/rvxdemo" --out "$work/long.rvx" --seconds 12 || { echo "cannot make the movie" >&2; exit 1; }

# Mean brightness (0..1) of a region WxH+X+Y of a screenshot.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

# The id of a window whose title is exactly $1 (xwininfo reads every window's name).
find_window() { xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" '$2 == t || index($0, " " t " ") { print $1; exit }'; }

# Waits up to $2 seconds for process $1 (a child of this shell); sets status to its exit
# status, or to "running".
wait_exit() {
  status=running
  for _ in $(seq 1 $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return
    fi
    sleep 0.1
  done
}

# 1. Plays to the end; a screenshot mid-play shows the picture centred: a 640x480 mode scaled
#    to 960x720 on the 1280x720 screen, black bars of 160 pixels left and right.
"$bin/velvane-sample" "$work/short.rvx" &
pid=$!
if wait_window "$title" >/dev/null; then
  sleep 1.2
  import -window root "$work/shot.png"
  wait_exit $pid 20
  [ "$status" = 0 ] || fail "playing to the end: exit status $status, not 0"
  left=$(mean "$work/shot.png" 150x720+0+0)
  right=$(mean "$work/shot.png" 150x720+1130+0)
  centre=$(mean "$work/shot.png" 940x700+170+10)
  echo "screenshot: left bar $left, right bar $right, picture $centre"
  awk -v l="$left" -v r="$right" -v c="$centre" 'BEGIN { exit !(l < 0.01 && r < 0.01 && c > 0.1) }' ||
    fail "the frame is not shown centred between black bars (left $left, right $right, centre $centre)"
  [ -s "$work/audio.raw" ] || fail "no sound reached SDL's disk driver"
else
  kill $pid 2>/dev/null
  fail "the sample window never appeared"
fi

# 2. Escape and F12 stop early; 3. another key does nothing.
for key in Escape F12 space; do
  "$bin/velvane-sample" "$work/long.rvx" &
  pid=$!
  if id=$(wait_window "$title"); then
    sleep 1
    xdotool windowfocus "$id" 2>/dev/null
    xdotool key "$key"
    wait_exit $pid 6
    if [ "$key" = space ]; then
      [ "$status" = running ] || fail "space ended the playback (status $status)"
      xdotool key Escape
      wait_exit $pid 10
      [ "$status" = 0 ] || fail "Escape after space: exit status $status"
    else
      [ "$status" = 0 ] || fail "$key did not end the playback with 0 (status $status)"
    fi
  else
    fail "the sample window never appeared ($key)"
  fi
  kill $pid 2>/dev/null
done

# 4. No command line, and a missing file: the message, exit status 255. A message box on the
#    screen is answered with Escape (cancel).
answer_boxes() {
  for _ in $(seq 1 100); do
    id=$(find_window "Velvane Sample Player")
    if [ -n "$id" ]; then
      xdotool windowfocus "$id" 2>/dev/null
      xdotool key Escape 2>/dev/null
    fi
    kill -0 "$1" 2>/dev/null || return
    sleep 0.1
  done
}
for args in "" "$work/no such movie.rvx"; do
  "$bin/velvane-sample" $args >"$work/out.txt" 2>&1 &
  pid=$!
  answer_boxes $pid
  wait_exit $pid 5
  [ "$status" = 255 ] || fail "command line '$args': exit status $status, not 255"
  kill $pid 2>/dev/null
done

finish "sample player under X"
