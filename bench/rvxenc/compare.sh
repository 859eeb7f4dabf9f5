#!/usr/bin/env bash
# rvxenc measured as a program: its peak memory on a 10 s and a 60 s source (it should not grow
# with the length), its pictures per second and peak memory against FFmpeg writing the same
# 60 s 640x480 source as MS Video-1 with IMA ADPCM sound, and the SNR of its AQD sound against
# FFmpeg's adpcm_ima_wav on the same sound. One run of each, side by side.
# Usage: bench/rvxenc/compare.sh [BUILD_DIR]   (after building rvxenc, rvxdec and vv_plugins)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
command -v ffmpeg >/dev/null || { echo "ffmpeg is not on PATH" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The peak resident memory (KiB) and the wall time (s) of one command, from getrusage of the child.
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
status = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
if status != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, "%.3f" % wall)
PY
}

# Sources: a moving test pattern with a chord that changes every half second.
make_source() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=size=640x480:rate=25:duration=$1" \
    -f lavfi -i "aevalsrc='0.3*sin(2*PI*(220+110*mod(floor(2*t),3))*t)+0.2*sin(2*PI*330*t)*exp(-4*mod(t,0.5))|0.3*sin(2*PI*(277+55*mod(floor(2*t),4))*t)':sample_rate=44100:duration=$1" \
    -c:v libx264 -preset ultrafast -qp 10 -c:a pcm_s16le "$2"
}
make_source 10 "$work/in10.mkv"
make_source 60 "$work/in60.mkv"

read -r mem10 _ < <(measure "$bin/rvxenc" --quiet "$work/in10.mkv" "$work/out10.rvx")
read -r mem60 wall60 < <(measure "$bin/rvxenc" --quiet "$work/in60.mkv" "$work/out60.rvx")
read -r memff wallff < <(measure ffmpeg -nostdin -y -i "$work/in60.mkv" -c:v msvideo1 -c:a adpcm_ima_wav "$work/out60.avi")
frames=$((60 * 25))

echo "rvxenc peak memory: 10 s source $((mem10 / 1024)) MiB, 60 s source $((mem60 / 1024)) MiB (difference $(((mem60 - mem10) / 1024)) MiB)"
python3 - "$frames" "$wall60" "$mem60" "$wallff" "$memff" <<'PY'
import sys
frames, wall, mem, wallff, memff = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
print("60 s 640x480 source, %d pictures:" % frames)
print("  rvxenc                      %7.1f pictures/s  %6.1f MiB peak" % (frames / wall, mem / 1024))
print("  ffmpeg msvideo1+adpcm_ima   %7.1f pictures/s  %6.1f MiB peak" % (frames / wallff, memff / 1024))
print("  ratio rvxenc/ffmpeg         %7.2f x speed      %6.2f x memory" % (wallff / wall, mem / memff))
PY

# Sound quality: the same sound, resampled to 22050 Hz stereo by FFmpeg, through each encoder.
ffmpeg -nostdin -loglevel error -y -i "$work/in60.mkv" -vn -ar 22050 -ac 2 -f s16le "$work/ref.pcm"
"$bin/rvxdec" "$work/out60.rvx" --wav "$work/aqd.wav"
ffmpeg -nostdin -loglevel error -y -f s16le -ar 22050 -ac 2 -i "$work/ref.pcm" -c:a adpcm_ima_wav "$work/ima.wav"
ffmpeg -nostdin -loglevel error -y -i "$work/ima.wav" -f s16le "$work/ima.pcm"
ffmpeg -nostdin -loglevel error -y -i "$work/aqd.wav" -f s16le "$work/aqd.pcm"
python3 - "$work/ref.pcm" "$work/aqd.pcm" "$work/ima.pcm" <<'PY'
import array, math, sys
def load(path):
    a = array.array("h")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a
ref, aqd, ima = (load(p) for p in sys.argv[1:4])
def snr(test):
    n = min(len(ref), len(test))
    signal = sum(x * x for x in ref[:n])
    noise = sum((ref[i] - test[i]) ** 2 for i in range(n))
    return 10 * math.log10(signal / noise) if noise else float("inf")
print("sound SNR, 22050 Hz stereo: AQD (rvxenc default) %.2f dB, FFmpeg adpcm_ima_wav %.2f dB" % (snr(aqd), snr(ima)))
PY
