#!/usr/bin/env bash
# Builds the fuzz targets with clang in a build folder of their own and runs each for a fixed
# time, from its seed corpus and what earlier runs in that folder added to it. Exits 1 when a
# target reports a crash, a leak, a time-out, running out of memory or a sanitizer finding; its
# log and the input that did it are kept in BUILD_DIR/fuzz/runs/<target>/.
# Usage: fuzz/run.sh [BUILD_DIR [SECONDS_PER_TARGET [TARGET...]]]
#   defaults: build-fuzz, 20 seconds, every target (movie sound video rvxdec engine)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-fuzz}
seconds=${2:-20}
targets=("${@:3}")
[ ${#targets[@]} -gt 0 ] || targets=(movie sound video rvxdec engine)
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DVV_FUZZ=ON -DVV_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target fuzzers -j "$jobs"

failed=0
for target in "${targets[@]}"; do
  corpus=$dir/fuzz/corpus/$target
  out=$dir/fuzz/runs/$target
  mkdir -p "$corpus" "$out"
  rm -f "$out"/log "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* "$out"/slow-unit-*
  start=$(date +%s)
  # Standard error of the target closed (rvxdec's one-line failures, thousands a second); the
  # fuzzer's and the sanitizers' reports still reach the log.
  if "$dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -close_fd_mask=2 \
       -print_final_stats=1 -artifact_prefix="$out/" "$corpus" "$dir/fuzz/seeds/$target" >"$out/log" 2>&1; then
    verdict=ok
  else
    verdict=FAILED
    failed=1
  fi
  executions=$(awk '/^stat::number_of_executed_units/ {print $2}' "$out/log")
  rate=$(awk '/^stat::average_exec_per_sec/ {print $2}' "$out/log")
  echo "fuzz_$target: $verdict: ${executions:-?} executions, ${rate:-?} a second, $(($(date +%s) - start)) s"
  if [ "$verdict" != ok ]; then
    grep -E -A40 '^==[0-9]+==(ERROR|WARNING)|^SUMMARY|^fuzz: |ERROR: libFuzzer' "$out/log" | head -n 80 >&2 || tail -n 40 "$out/log" >&2
    ls "$out" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | sed "s|^|  kept: $out/|" >&2 || true
  fi
done
exit $failed
