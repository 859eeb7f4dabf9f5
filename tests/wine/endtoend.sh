#!/usr/bin/env bash
# The sample player end to end under Wine on an X server, for each Windows folder given (a build's
# bin, or the zip-ready folder scripts/windows-package.sh gathers): it plays
# the demo movie twice while the screen is photographed once a second.
#   1. With sound, into a recording ALSA device: every screenshot shows the decoder's picture of
#      the frame its counter reads, the pictures advance at the movie's rate, and the recording
#      correlates with the decoder's sound.
#   2. With Wine's sound drivers turned off: the player finds no sound device, nothing is
#      recorded, and the movie plays silent at its own rate, the screenshots again matching.
# Wine's prefix must be booted, its server running and DISPLAY set (scripts/windows.sh does all
# three); the figures are printed and any check missed exits non-zero.
# Usage: tests/wine/endtoend.sh LINUX_BUILD WORK_DIR WINDOWS_FOLDER...
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$1
work=$2
shift 2

# The thresholds, with what they were measured at (Wine 8.0 on Xvfb 1024x768x24, before frames
# were scaled to fill the desktop, both targets,
# on a 15-core machine shared with six other builds, and pinned to 2 of its cores):
# - a screenshot's mean absolute difference from the decoder's picture, per channel of 0-255:
#   0.00 in every shot of every run (the desktop is 24-bit and the engine decodes for it
#   exactly), against 5.8 to 9.2 from the frame before or after. The shots of a 24-bit play
#   measure 0.33 against the pictures decoded for 16 bits, so a play through a 16-bit surface
#   (a mode the display might fall back to) still passes; a shot taken across a flip would
#   differ in the moving parts, so one shot a run may miss. The first play in a new prefix showed
#   its first picture only after 10 s in both runs from clean folders (Wine's first start there),
#   so only the shots from the first frame shown to the last must show one, and those must span
#   the movie;
max_shot_difference=2.0
# - the rate the pictures advance at, fitted to about 20 shots over 19 s: 14.94 to 15.01 frames
#   a second with sound and 14.98 to 15.01 silent for the movie's 15 (each shot's time is known
#   to the 0.1 s that `import` takes);
max_rate_error_percent=3
# - the recording against the decoded sound: peak normalised cross-correlation 0.9993 (32-bit)
#   to 1.0000 (64-bit) at a lag of 191 to 261 ms (the device's start and the pipe's pacing); a
#   recording from ALSA's null device unpaced, each part of the sound mixed about 3 times, scored
#   0.47.
min_sound_peak=0.95
max_sound_lag_ms=1000

movie=$linux/demo/demo.rvx
rvxdec=$linux/bin/rvxdec
measure=$work/vv-wine-measure
mkdir -p "$work"

# The measuring helper, built with the host's compiler from the sources beside this script and
# rvxdemo's drawing of the counter.
sources=("$top"/tests/wine/*.cpp "$top"/tools/rvxdemo/DemoContent.cpp)
if [ ! -x "$measure" ] || [ -n "$(find "${sources[@]}" "$top"/tests/wine/*.h -newer "$measure" 2>/dev/null)" ]; then
  "${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -Werror -I"$top" -o "$measure" "${sources[@]}"
fi

read -r width height frames fps < <("$linux/bin/rvxprobe" "$movie" |
  awk '/^width:/ {w = $2} /^height:/ {h = $2} /^frameCount:/ {n = $2} /^soundFramesPerSecond:/ {f = $2}
       END {print w, h, n, f}')
"$rvxdec" "$movie" --wav "$work/decoded.wav"

# Wine on Xvfb refuses every mode change, so the sample player stays in the desktop's mode and
# scales the movie to fill it, its shape kept. The screen is a whole multiple of the movie's size
# (scripts/windows.sh makes it 1280x960 for the 640x480 demo), so each shot is sampled back down
# to the movie's own size by that factor (nearest pixel) before it is read and compared.
read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
shot_scale=$(awk -v sw="${screen_w:-0}" -v sh="${screen_h:-0}" -v w="$width" -v h="$height" \
  'BEGIN { k = sw / w; if (sh / h < k) k = sh / h; k = int(k); print (k < 1 ? 1 : k) }')
echo "  screen ${screen_w}x${screen_h}: shots sampled down by $shot_scale"

failed=0
fail() {
  echo "velvane: $*" >&2
  failed=1
}

# play EXE NAME [VAR=VALUE...]: plays the movie with the given environment, a screenshot a
# second into $work/NAME-*.ppm and their times into $work/NAME.shots; prints how long it played.
play() {
  local exe=$1 name=$2
  shift 2
  rm -f "$work/$name".shots "$work/$name"-*.ppm
  local start now
  start=$(date +%s.%N)
  env "$@" timeout 120 wine "$exe" "$movie" </dev/null >"$work/$name.out" 2>&1 &
  local pid=$! i=0
  # Sampling, not waiting: the shots are the measurement, one a second until the player ends.
  while sleep 1 && kill -0 $pid 2>/dev/null; do
    i=$((i + 1))
    local before after
    before=$(date +%s.%N)
    import -window root -depth 8 "ppm:$work/$name-$i.ppm" 2>/dev/null || continue
    if [ "$shot_scale" -gt 1 ]; then
      mogrify -sample "$((100 / shot_scale))%" "$work/$name-$i.ppm" 2>/dev/null || continue
    fi
    after=$(date +%s.%N)
    awk -v b="$before" -v a="$after" -v s="$start" -v f="$work/$name-$i.ppm" \
      'BEGIN { printf "%.3f %s\n", (b + a) / 2 - s, f }' >>"$work/$name.shots"
  done
  local status=0
  wait $pid || status=$?
  now=$(date +%s.%N)
  if [ $status -ne 0 ]; then fail "$name: the player exited with $status"; fi
  awk -v n="$name" -v e="$now" -v s="$start" -v frames="$frames" -v fps="$fps" \
    'BEGIN { printf "  %s: played for %.1f s, from the start of Wine to its end (the movie is %.1f s)\n", n, e - s, frames / fps }'
}

# judge_shots NAME: the screenshots of a play against the decoder's pictures and the movie's rate.
judge_shots() {
  local name=$1 summary
  "$rvxdec" "$movie" --depth 24 --video-raw - |
    "$measure" frames --list "$work/$name.shots" --raw - --width "$width" --height "$height" --depth 24 \
      --max-difference "$max_shot_difference" >"$work/$name.frames"
  rm -f "$work/$name"-*.ppm
  sed 's/^/    /' "$work/$name.frames"
  summary=$(tail -n 1 "$work/$name.frames")
  awk -v s="$summary" -v maxDiff="$max_shot_difference" -v maxRate="$max_rate_error_percent" -v fps="$fps" \
      -v frames="$frames" -v name="$name" '
    BEGIN {
      n = split(s, kv, " ")
      for (i = 1; i <= n; ++i) { split(kv[i], p, "="); v[p[1]] = p[2] }
      err = (v["rate"] - fps) / fps * 100
      printf "  %s: %d of %d shots show a frame (%d to %d, %d missing between), median difference %s (worst %s, %d over %s; %s at least from a neighbouring frame), %.3f frames a second for %s (%+.2f%%)\n",
             name, v["read"], v["shots"], v["first"], v["last"], v["gaps"], v["mad_median"], v["mad_worst"], v["over"],
             maxDiff, v["neighbour_min"], v["rate"], fps, err
      bad = 0
      # From the start of the movie to its end, a frame in every shot but one at most.
      if (v["read"] < 10 || v["gaps"] > 1 || v["first"] > 2 * fps || v["last"] < frames - 2 * fps) {
        print "velvane: " name ": the shots do not show the movie played from its start to its end"; bad = 1
      }
      if (v["over"] > 1) { print "velvane: " name ": " v["over"] " shots differ from the decoded frame by more than " maxDiff; bad = 1 }
      if (err > maxRate || -err > maxRate) { print "velvane: " name ": the movie played " err "% off its rate"; bad = 1 }
      exit bad
    }' >&2 || failed=1
}

for folder in "$@"; do
  target=$(basename "$folder")
  exe=$folder/velvane-sample.exe
  echo "== $target: end to end under Wine on $DISPLAY"

  # 1. With sound. Wine's ALSA driver plays into the default device, here an ALSA file device
  # whose output a pipe takes at the pace of a 44.1 kHz stereo card. HOME and ALSA_CONFIG_PATH
  # point at it for this run only.
  home=$work/home-$target
  mkdir -p "$home"
  rm -f "$work/$target.raw"
  cat >"$home/asoundrc" <<EOF
pcm.!default {
  type plug
  slave { pcm "velvane_record"; format S16_LE; rate 44100; channels 2 }
}
pcm.velvane_record {
  type file
  slave.pcm { type null }
  file "|exec '$measure' record --out '$work/$target.raw' --bytes-per-second 176400"
  format "raw"
}
EOF
  play "$exe" "$target-sound" HOME="$home" ALSA_CONFIG_PATH="$home/asoundrc"
  judge_shots "$target-sound"
  if [ ! -s "$work/$target.raw" ]; then
    fail "$target: nothing reached the recording sound device"
  else
    line=$("$measure" sound --recorded "$work/$target.raw" --rate 44100 --channels 2 --reference "$work/decoded.wav")
    echo "  $target-sound: recording against the decoded sound: $line"
    awk -v s="$line" -v minPeak="$min_sound_peak" -v maxLag="$max_sound_lag_ms" -v name="$target" '
      BEGIN {
        n = split(s, kv, " ")
        for (i = 1; i <= n; ++i) { split(kv[i], p, "="); v[p[1]] = p[2] }
        if (v["peak"] < minPeak + 0 || v["lag_ms"] < 0 || v["lag_ms"] > maxLag + 0) {
          print "velvane: " name ": the recorded sound does not match the decoded sound"; exit 1
        }
      }' >&2 || failed=1
  fi

  # 2. No sound device: Wine's sound drivers are turned off for this run; the recording device
  # stays configured, so that a sound played anyway would show.
  rm -f "$work/$target.raw"
  play "$exe" "$target-silent" HOME="$home" ALSA_CONFIG_PATH="$home/asoundrc" \
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winealsa.drv,winepulse.drv,wineoss.drv=d"
  judge_shots "$target-silent"
  if [ -s "$work/$target.raw" ]; then fail "$target: sound was played with Wine's sound drivers off"; fi
done
exit $failed
