#!/usr/bin/env bash
# rvxplay's on-screen display and window on a real X screen (run inside tests/sample/with-xvfb.sh):
# screenshots show each element where it belongs and, where none is drawn, the very picture
# rvxdec decodes; the display's timeouts take elements away while paused; --osd never draws
# nothing and --osd always shows the time line untouched; a resized window shows the picture
# scaled with its shape kept and bars at the sides; full-screen round trips (f, double click)
# put the window back where it was with its size. Under openbox when it is installed, since the
# round trip's fault came from a window manager's frame.
# Usage: rvxplay_osd_xvfb_test.sh BIN_DIR
set -uo pipefail
bin=$1
. "$(dirname "$0")/../xvfb-common.sh"

if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null; rm -rf "$work"' EXIT
  sleep 0.5
else
  echo "note: no window manager (openbox) installed; the round trips run without one" >&2
fi

movie="$work/movie.rvx"
"$bin/rvxdemo" --out "$movie" --seconds 20 >/dev/null || { echo "cannot make the movie" >&2; exit 1; }
W=640
H=480
frame_bytes=$((W * H * 4))

lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
find_window() { xdotool search --name "^rvxplay - " 2>/dev/null | head -n 1; }
press() {
  xdotool windowfocus "$1" 2>/dev/null
  xdotool key "$2"
}
# The client area's place and size on the screen: "X Y W H".
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}
# Waits until no frame has come for half a second; prints the index of the last one shown.
settle_pause() {
  local before now
  before=$(lines "$1")
  for _ in $(seq 1 40); do
    sleep 0.5
    now=$(lines "$1")
    [ "$now" = "$before" ] && break
    before=$now
  done
  tail -n 1 "$1" | awk '{ print $1 }'
}
# rvxdec's pictures of frames $1 to $1 + 3 (32-bit, as rvxplay --depth 24 shows them) as
# $work/decoded-N.png.
decode_frames() {
  "$bin/rvxdec" "$movie" --depth 24 --video-raw - 2>/dev/null |
    dd bs=$frame_bytes skip="$1" count=4 iflag=fullblock 2>/dev/null >"$work/frames.raw"
  for i in 0 1 2 3; do
    dd if="$work/frames.raw" bs=$frame_bytes skip=$i count=1 2>/dev/null >"$work/frame.raw"
    convert -size ${W}x$H -depth 8 bgra:"$work/frame.raw" -alpha off "$work/decoded-$(($1 + i)).png"
  done
}
# The paused picture is pixel for pixel one of the decoded frames: the last one the records
# hold, or one of the few after it (the records keep a frame back until the next one comes).
# Prints its png, matched on region $2.
paused_picture() {
  local last
  last=$(settle_pause "$crc")
  decode_frames "$last"
  for i in 0 1 2 3; do
    if [ "$(region_diff "$work/decoded-$((last + i)).png" "$1")" = 0 ]; then
      echo "$work/decoded-$((last + i)).png"
      return 0
    fi
  done
  return 1
}
# Pixels that differ between region $2 (WxH+X+Y of the client area) of the screen and of the
# decoded picture $1.
region_diff() {
  local x y size rx ry
  read -r x y _ _ <<<"$(geometry "$id")"
  size=${2%%+*}
  rx=$(echo "$2" | cut -d+ -f2)
  ry=$(echo "$2" | cut -d+ -f3)
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$size+$((x + rx))+$((y + ry))" +repage "$work/a.png"
  convert "$1" -crop "$2" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | awk '{ print int($1) }'
}
start() {
  crc="$work/crc-$1.txt"
  rm -f "$crc"
  "$bin/rvxplay" --depth 24 --osd "$1" --frames-crc "$crc" "$movie" 2>"$work/err-$1.txt" &
  pid=$!
  id=$(wait_window x) || { fail "the rvxplay window (--osd $1) never appeared"; return 1; }
  sleep 1.5
}
stop() {
  press "$id" q
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    fail "q did not end rvxplay (--osd $1)"
    kill $pid
  else
    wait $pid || fail "rvxplay (--osd $1) ended with status $?"
  fi
}

# --- Paused with the display on: each element against the decoded picture. -------------------
# Regions are of the 640x480 client area; "same" is pixel for pixel the decoded frame.
#  step (key or -) | seconds to wait after it | region | same or differs | what it shows
paused_cases=(
    "-|0|16x16+8+8|differs|the pause symbol at the top left"
  "-|0|600x3+20+471|differs|the progress bar along the bottom"
  "Up|0.3|200x20+220+36|differs|the volume bar after up at 0 dB"
  "-|1.5|200x20+220+36|same|the volume bar gone a second later, while still paused"
  "m|0.3|60x16+560+10|differs|the muted symbol at the top right"
  "m|0.3|60x16+560+10|same|the muted symbol gone when the sound is back"
  "h|0.3|300x150+170+160|differs|the list of keys in the middle"
  "question|0.3|300x150+170+160|same|the list gone again on ?"
)
if start auto; then
  press "$id" space
  # The middle: no element is drawn there (the list of keys only, asked for below).
  decoded=$(paused_picture "300x150+170+160") || fail "the paused window does not show a decoded frame"
  frame=$(basename "$decoded" .png)
  title=$(xdotool getwindowname "$id")
  case "$title" in *movie.rvx*"(paused)"*) ;; *) fail "the paused window's title is '$title'" ;; esac
  for c in "${paused_cases[@]}"; do
    IFS='|' read -r key wait region expect what <<<"$c"
    [ "$key" = - ] || press "$id" "$key"
    sleep "$wait"
    n=$(region_diff "$decoded" "$region")
    if [ "$expect" = same ]; then
      [ "$n" = 0 ] || fail "$what: $n pixels differ from frame $frame"
    else
      [ "$n" -gt 20 ] || fail "$what: only $n pixels differ from frame $frame"
    fi
  done
  grep -q "volume at the maximum" "$work/err-auto.txt" || fail "up at 0 dB did not say it is at the maximum"
  # A click on the middle of the progress bar seeks there: still paused, the window shows the
  # decoded picture of a frame near the middle of the 300 (the bar spans the picture's width).
  # The move shows the time line; the click comes once it is drawn, as a person's would.
  read -r x y _ _ <<<"$(geometry "$id")"
  xdotool mousemove $((x + 320)) $((y + 472))
  sleep 0.5
  xdotool click 1
  settle_pause "$crc" >/dev/null
  frame=""
  for base in 140 144 148 152 156; do
    decode_frames "$base"
    for i in 0 1 2 3; do
      if [ "$(region_diff "$work/decoded-$((base + i)).png" "300x150+170+160")" = 0 ]; then
        frame=$((base + i))
        decoded="$work/decoded-$frame.png"
        break 2
      fi
    done
  done
  [ -n "$frame" ] || fail "a click on the middle of the progress bar did not show a frame near the middle"
  # Resized to 1000x400 (paused): the picture is scaled to 533x400 in the middle, bars beside.
  xdotool windowsize "$id" 1000 400
  sleep 1
  import -window root "$work/resized.png"
  read -r x y w h <<<"$(geometry "$id")"
  [ "$w $h" = "1000 400" ] || fail "the window did not take the size 1000x400 (it is ${w}x$h)"
  mean() { convert "$work/resized.png" -crop "$1" +repage -colorspace Gray -format '%[fx:mean]' info:; }
  left=$(mean "220x400+$x+$y")
  right=$(mean "220x400+$((x + 780))+$y")
  pic=$(mean "500x300+$((x + 250))+$((y + 50))")
  edge=$(mean "4x300+$((x + 236))+$((y + 50))")
  awk -v l="$left" -v r="$right" -v p="$pic" -v e="$edge" 'BEGIN { exit !(l < 0.01 && r < 0.01 && p > 0.1 && e > 0.05) }' ||
    fail "the resized window does not show the picture fitted (bars $left $right, picture $pic, its edge $edge)"
  # Back to the picture's own size: pixel for pixel again.
  xdotool windowsize "$id" $W $H
  sleep 1
  n=$(region_diff "$decoded" "300x150+170+160")
  [ "$n" = 0 ] || fail "back at 640x480, $n pixels of the middle differ from frame $frame"
  press "$id" space
  sleep 0.5
  title=$(xdotool getwindowname "$id")
  case "$title" in *"(paused)"*) fail "the title still says paused after resuming: '$title'" ;; esac

  # Full-screen round trips, by f and by a double click: the window comes back where it was.
  before=$(geometry "$id")
  for way in f f dblclick dblclick; do
    if [ "$way" = f ]; then
      press "$id" f
    else
      read -r x y w h <<<"$(geometry "$id")"
      xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 80 1
    fi
    sleep 1
    read -r _ _ w h <<<"$(geometry "$id")"
    [ "$w $h" = "1280 720" ] || fail "$way did not go full screen (${w}x$h)"
    if [ "$way" = f ]; then
      press "$id" f
    else
      xdotool mousemove 640 360 click --repeat 2 --delay 80 1
    fi
    sleep 1
    after=$(geometry "$id")
    [ "$after" = "$before" ] || fail "after a full-screen round trip by $way the window is at $after, not $before"
  done
  stop auto
fi

# --- The time line without any input: always shows it, auto does not; never draws nothing. ----
# The bar's filled part is opaque amber (240, 192, 32) at its left end.
amber_at_bar() {
  read -r x y _ _ <<<"$(geometry "$id")"
  import -window root "$work/bar.png"
  convert "$work/bar.png" -crop "1x1+$((x + 8))+$((y + 472))" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
for c in "always|yes" "auto|no"; do
  IFS='|' read -r mode expect <<<"$c"
  if start "$mode"; then
    xdotool mousemove 1279 719  # the pointer away from the window; no input after it
    sleep 3.5
    colour=$(amber_at_bar)
    if [ "$expect" = yes ]; then
      [ "$colour" = "240,192,32" ] || fail "--osd $mode: no progress bar without input (colour $colour)"
    else
      [ "$colour" != "240,192,32" ] || fail "--osd $mode: the progress bar shows without input"
    fi
    stop "$mode"
  fi
done
if start never; then
  press "$id" space
  for key in m Up h o; do press "$id" "$key"; done
  sleep 0.3
  paused_picture "${W}x$H+0+0" >/dev/null ||
    fail "--osd never: paused, muted, volume, help and time line drew over the picture"
  stop never
fi

finish "rvxplay's on-screen display and window under X"
