#!/usr/bin/env bash
# Sets our AQD encoder + ADPCM decoder beside FFmpeg's IMA ADPCM (adpcm_ima_wav) on the same
# generated input, in one run: round-trip SNR on music-like and speech-like sound, and decode
# throughput in samples per second (ours in-process, FFmpeg as a single-threaded process whose
# CPU time is measured, with and without its start-up cost).
# Usage: bench/adpcm/compare.sh [BUILD_DIR] [SECONDS_FOR_SPEED]   (defaults: build, 600)
set -euo pipefail

build=${1:-build}
seconds=${2:-600}
bin="$build/bench"
for tool in "$bin/aqd_quality" "$bin/vv_bench_adpcm"; do
  [ -x "$tool" ] || { echo "compare.sh: $tool is missing (build targets aqd_quality vv_bench_adpcm)" >&2; exit 1; }
done
for tool in ffmpeg sox espeak-ng /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
snr() { "$bin/aqd_quality" snr "$1" "$2" | awk '{print $2}'; }

# --- Inputs --------------------------------------------------------------------------------------
# Music-like: plucked three-note chords (C, Am, F, G) with envelopes, mixed into two channels.
chord=0
for notes in "C4 E4 G4" "A3 C4 E4" "F3 A3 C4" "G3 B3 D4" "C4 E4 G4" "E3 G3 B3"; do
  set -- $notes
  sox -n -r 22050 -c 3 -b 16 "$work/chord$chord.wav" synth 1.5 pluck "$1" pluck "$2" pluck "$3" \
      remix 1,2v0.6,3v0.3 3,2v0.6,1v0.3 fade q 0.005 1.5 0.4 norm -3
  chord=$((chord + 1))
done
sox "$work"/chord?.wav "$work/music.wav"
sox "$work/music.wav" -t raw -e signed -b 16 -L "$work/music.s16"
sox "$work/music.wav" -c 1 -t raw -e signed -b 16 -L "$work/music-mono.s16"
# Speech-like: a few sentences from espeak-ng (22050 Hz mono).
espeak-ng -w "$work/speech.wav" "Sound and pictures begin together. The stream thread reads the \
movie ahead, decodes the sound at once, and the feeder copies it into the buffer as it plays."
sox "$work/speech.wav" -r 22050 -c 1 -t raw -e signed -b 16 -L "$work/speech.s16"

# --- Quality ----------------------------------------------------------------------------------------
echo "Round-trip SNR in dB (higher is better). ours: default search (32 paths); ours-256: 256 paths;"
echo "ffmpeg: adpcm_ima_wav defaults; ffmpeg-tr8: with -trellis 8"
printf '%-14s %8s %9s %10s %11s\n' input ours ours-256 ffmpeg ffmpeg-tr8
for input in music:2 music-mono:1 speech:1; do
  name=${input%%:*}
  channels=${input##*:}
  raw="$work/$name.s16"
  ours=$("$bin/aqd_quality" roundtrip "$raw" "$channels" 22050 | awk '{print $2}')
  ours256=$("$bin/aqd_quality" roundtrip "$raw" "$channels" 22050 256 | awk '{print $2}')
  ff -f s16le -ar 22050 -ac "$channels" -i "$raw" -c:a adpcm_ima_wav "$work/$name.ima.wav"
  ff -i "$work/$name.ima.wav" -f s16le "$work/$name.ff.s16"
  ff -f s16le -ar 22050 -ac "$channels" -i "$raw" -c:a adpcm_ima_wav -trellis 8 "$work/$name.tr.wav"
  ff -i "$work/$name.tr.wav" -f s16le "$work/$name.tr.s16"
  printf '%-14s %8s %9s %10s %11s\n' "$name" "$ours" "$ours256" "$(snr "$raw" "$work/$name.ff.s16")" \
         "$(snr "$raw" "$work/$name.tr.s16")"
done

# --- Decode speed ----------------------------------------------------------------------------------
echo
echo "Decode throughput, $seconds s of 44100 Hz sound (million samples per second)"
printf '%-8s %10s %14s %18s %8s\n' layout ours ffmpeg ffmpeg-no-startup ratio
sox -n -r 44100 -c 1 -b 16 "$work/tiny.wav" synth 0.1 sine 440
ff -i "$work/tiny.wav" -c:a adpcm_ima_wav "$work/tiny.ima.wav"
cpu() { /usr/bin/time -f '%U %S' -o "$work/time" "$@" && awk '{print $1 + $2}' "$work/time"; }
startup=$(cpu ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i "$work/tiny.ima.wav" -f s16le -y /dev/null)
for channels in 1 2; do
  layout=$([ "$channels" = 2 ] && echo stereo || echo mono)
  sox -n -r 44100 -c "$channels" -b 16 -t raw -e signed -L "$work/long.s16" \
      synth "$seconds" pluck C4 pluck E4 fade q 0.01 "$seconds" 1 2>/dev/null
  samples=$(( $(stat -c %s "$work/long.s16") / 2 ))
  ff -f s16le -ar 44100 -ac "$channels" -i "$work/long.s16" -c:a adpcm_ima_wav "$work/long.ima.wav"
  "$bin/aqd_quality" encode "$work/long.s16" "$channels" 44100 "$work/long.aqd"
  ours=$("$bin/vv_bench_adpcm" --aqd="$work/long.aqd" --benchmark_filter=per-chunk \
         --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
         awk '/_median/ { for (i = 1; i <= NF; i++) if ($i ~ /^samples_per_s=/) { v = substr($i, 15);
              u = substr(v, length(v) - 2); v = v + 0; if (u ~ /^G/) v *= 1000; else if (u ~ /^k/) v /= 1000;
              print v } }')
  ffcpu=$(cpu ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i "$work/long.ima.wav" -f s16le -y /dev/null)
  ffrate=$(awk -v s="$samples" -v t="$ffcpu" 'BEGIN { printf "%.1f", s / t / 1e6 }')
  ffbare=$(awk -v s="$samples" -v t="$ffcpu" -v u="$startup" 'BEGIN { d = t - u; if (d <= 0) d = t; printf "%.1f", s / d / 1e6 }')
  ratio=$(awk -v a="$ours" -v b="$ffbare" 'BEGIN { printf "%.1fx", a / b }')
  printf '%-8s %10.1f %14s %18s %8s\n' "$layout" "$ours" "$ffrate" "$ffbare" "$ratio"
done
echo "(ratio: ours over FFmpeg without its start-up of ${startup} s CPU; ours decodes one movie frame's chunk per call)"
