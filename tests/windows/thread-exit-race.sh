#!/usr/bin/env bash
# Runs thread-exit-race.exe (tests/windows/ThreadExitRace.cpp, a program that uses nothing of
# the engine) many times under Wine in each of its modes and counts the runs that did not end
# with status 0 (a fault at exit ends the Wine process with signal 11: status 139).
# Usage: tests/windows/thread-exit-race.sh PROGRAM.exe [RUNS] [THREADS]
# MODES names the modes to run (default all three). Uses $WINEPREFIX as it is (its server
# should be running: wineserver -p).
set -uo pipefail
program=$(realpath "$1")
runs=${2:-1000}
threads=${3:-8}
export WINEDEBUG=${WINEDEBUG:--all}
failed_any=0
for mode in ${MODES:-beginthread beginthreadex joined}; do
  bad=0
  codes=""
  for i in $(seq 1 "$runs"); do
    wine "$program" "$mode" "$threads" </dev/null >/dev/null 2>&1
    code=$?
    if [ "$code" != 0 ]; then
      bad=$((bad + 1))
      codes="$codes $code"
    fi
  done
  echo "$mode: $((runs - bad)) of $runs runs ended with status 0${codes:+ (others:$codes)}"
  [ $bad -eq 0 ] || failed_any=1
done
exit $failed_any
