#!/usr/bin/env bash
# The headless example host: plays a movie to its end with one line for every frame, in order,
# each due at index x 1000 / fps, and ends with status 0; a missing movie or a wrong command
# line is refused with its own status and one line on stderr.
# Usage: headless_test.sh HEADLESS_HOST RVXPROBE MOVIE
set -uo pipefail
host=$1
probe=$2
movie=$3
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
. "$here/movie-facts.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

movie_facts "$probe" "$movie"

"$host" "$movie" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ $status = 0 ] || fail "status $status after the whole movie: $(cat "$work/err.txt")"
# Every frame exactly once, in order, at its due time (to the printed tenth of a millisecond).
awk -v frames="$frames" -v fps="$fps" '
  $1 == "frame" {
    if ($2 != n) { printf "frame %d where frame %d was due\n", $2, n; bad = 1; exit }
    due = n * 1000 / fps
    if ($4 < due - 0.051 || $4 > due + 0.051) { printf "frame %d due %s ms, not %.1f\n", n, $4, due; bad = 1; exit }
    n++
  }
  END { if (!bad && n != frames) { printf "%d frames printed of %d\n", n, frames; bad = 1 } exit bad }
' "$work/out.txt" >"$work/frames.txt" || fail "$(cat "$work/frames.txt")"
check_end "$work/out.txt" OK
[ "$shown" = "$frames" ] || fail "the end reports $shown frames shown of $frames"
[ "$skipped" = 0 ] || fail "the end reports $skipped frames skipped"

# Refusals: arguments | status | the line on stderr.
while IFS='|' read -r args want line; do
  # shellcheck disable=SC2086
  "$host" $args >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ "$status" = "$want" ] || fail "'$args': status $status, not $want"
  grep -q -- "$line" "$work/err.txt" || fail "'$args': no line '$line' on stderr: $(cat "$work/err.txt")"
  ! grep -q '^frame' "$work/out.txt" || fail "'$args': frames printed"
done <<CASES
$work/missing.rvx|1|cannot play $work/missing.rvx: ERR_CANNOT_OPEN
$probe|1|cannot play $probe: ERR_
|2|usage: headless-host MOVIE.rvx
$movie $movie|2|usage: headless-host MOVIE.rvx
CASES

[ $failures -eq 0 ] && echo "headless host: all checks passed"
exit $((failures > 0))
