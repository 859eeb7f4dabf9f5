#!/usr/bin/env bash
# Plays a short movie to its end with a Windows host under Wine, many times over, and records
# how each run ended: its exit code and whatever Wine said on standard error about a fault. An
# occasional fault after the host's main has returned shows only over many runs.
# Usage: tests/windows/exit-loop.sh HOST.exe MOVIE.rvx [RUNS] [PARALLEL] [SOUND]
#   HOST.exe   velvane-sample.exe, windows-exit-host.exe (tests/windows/ExitHost.cpp) or any
#              host that takes the movie as its one argument
#   RUNS       how many runs (default 130); PARALLEL runs at once (default 2)
#   SOUND      "none": Wine finds no sound device (the movie plays silent); "null": an ALSA
#              device that plays into nothing (the default), so DirectSound is used
# Needs Wine and Xvfb; uses $WINEPREFIX (default: a prefix in the host's folder) and $DISPLAY
# (default: an Xvfb of its own). Writes each run's output to a folder it names at the end and
# exits 1 when any run ended with a non-zero code or a fault report.
set -euo pipefail
host=$(realpath "$1")
movie=$(realpath "$2")
runs=${3:-130}
parallel=${4:-2}
sound=${5:-null}
out=$(mktemp -d "${TMPDIR:-/tmp}/vv-exit-loop-XXXXXX")
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-$(dirname "$host")/../wineprefix}
mkdir -p "$WINEPREFIX"
# The decoders are loaded from the host's own folder: a host built beside the test programs
# (<build>/test-bin) is run from a copy beside the build's decoders (<build>/bin).
if ! ls "$(dirname "$host")"/VV6_*.DLL >/dev/null 2>&1; then
  mkdir -p "$out/app"
  cp "$host" "$(dirname "$host")"/../bin/VV6_*.DLL "$out/app/"
  host=$out/app/$(basename "$host")
fi

xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1024x768x16 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

# ALSA reads its user configuration from $HOME: a home of the loop's own holds the device.
export HOME=$out/home
mkdir -p "$HOME"
if [ "$sound" = null ]; then
  printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
fi

# The prefix's server is started first and kept running: one started by a run would inherit its
# pipes.
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -i </dev/null >/dev/null 2>&1

run_one() {
  local i=$1
  local code=0
  (cd "$out" && wine "$host" "$movie" </dev/null >"$out/run$i.out" 2>&1) || code=$?
  echo "$code" >"$out/run$i.code"
}

i=0
while [ $i -lt "$runs" ]; do
  batch=()
  for _ in $(seq 1 "$parallel"); do
    [ $i -lt "$runs" ] || break
    i=$((i + 1))
    run_one $i &
    batch+=($!)
  done
  wait "${batch[@]}"
done

bad=0
for i in $(seq 1 "$runs"); do
  code=$(cat "$out/run$i.code")
  if [ "$code" != 0 ] || grep -qE 'Unhandled|exception|wine: ' "$out/run$i.out"; then
    bad=$((bad + 1))
    echo "run $i: exit code $code"
    grep -E 'Unhandled|exception|wine: |^Backtrace|^=>|^  [0-9]+ 0x' "$out/run$i.out" | head -20 | sed 's/^/    /'
  fi
done
echo "$((runs - bad)) of $runs runs clean; output of each run in $out"
[ $bad -eq 0 ]
