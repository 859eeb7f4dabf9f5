#!/usr/bin/env bash
# Configures and builds Velvane into a build folder (default: build), with warnings fatal.
# Usage: scripts/build.sh [BUILD_DIR] [cmake -D options...] [--target TARGET...]
#   -D options apply when the folder is configured the first time; --target builds only the
#   targets named (and what they need) instead of everything.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
configure=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=("$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVV_WERROR=ON "${configure[@]}" >/dev/null
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$jobs"
fi
