#!/usr/bin/env bash
# Builds the example hosts as a project of their own against an installed Velvane, as a host
# developer would (find_package(Velvane) and the one target Velvane::engine), then plays a
# short demo movie, made with the installed rvxdemo, with each of them: the headless host
# directly, the windowed and synchronous hosts on a private X server (skipped, and said so,
# where Xvfb or the X tools are missing). The installed engine must find its decoder libraries
# by itself: nothing is copied next to the examples.
# Usage: examples/outside-build.sh PREFIX BUILD_DIR
# Exit status: 0 when every example built and passed its checks, 1 otherwise, 2 for bad usage.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: examples/outside-build.sh PREFIX BUILD_DIR" >&2
  exit 2
fi
prefix=$(cd "$1" && pwd) || { echo "outside-build: no prefix $1" >&2; exit 2; }
build=$2
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$here" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo ||
  { echo "outside-build: FAIL: the examples do not configure against $prefix" >&2; exit 1; }
cmake --build "$build" -j "$jobs" ||
  { echo "outside-build: FAIL: the examples do not build against $prefix" >&2; exit 1; }

movie="$build/outside-demo.rvx"
"$prefix/bin/rvxdemo" --out "$movie" --seconds 8 >/dev/null ||
  { echo "outside-build: FAIL: the installed rvxdemo cannot make a movie" >&2; exit 1; }
probe="$prefix/bin/rvxprobe"
examples="$build/examples"

failures=0
run() {
  local name=$1
  shift
  "$@"
  case $? in
    0) echo "outside-build: $name passed" ;;
    77) echo "outside-build: $name skipped (no X server or X tools)" ;;
    *) echo "outside-build: FAIL: $name" >&2; failures=$((failures + 1)) ;;
  esac
}
xvfb="$here/../tests/sample/with-xvfb.sh"
run "headless host" "$here/tests/headless_test.sh" "$examples/headless-host" "$probe" "$movie"
run "windowed host" "$xvfb" "$here/tests/windowed_test.sh" "$examples/windowed-host" "$probe" "$movie"
run "synchronous host" "$xvfb" "$here/tests/sync_test.sh" "$examples/sync-host" "$probe" "$movie"
exit $((failures > 0))
