# What the example tests need to know of a movie, read with rvxprobe; sourced by them.
# movie_facts RVXPROBE MOVIE sets frames (its video chunks: one frame each) and fps (the frame
# rate its sound implies, or 15 for a movie without sound, the engine's rate then).
movie_facts() {
  local facts
  facts=$("$1" "$2") || { echo "FAIL: rvxprobe cannot read $2" >&2; exit 1; }
  frames=$(printf '%s\n' "$facts" | awk '$1 == "videoChunks:" { print $2 }')
  fps=$(printf '%s\n' "$facts" | awk '$1 == "soundFramesPerSecond:" { print ($2 > 0 ? $2 : 15) }')
  [ -n "$frames" ] && [ "$frames" -gt 0 ] || { echo "FAIL: no frame count for $2" >&2; exit 1; }
}

# check_end OUTPUT WANT_CODE: the output's last line is "end: WANT_CODE, N frames shown, M
# skipped"; sets shown and skipped.
check_end() {
  local last
  last=$(tail -n 1 "$1")
  shown=$(printf '%s\n' "$last" | sed -n "s/^end: $2, \([0-9]*\) frames shown, \([0-9]*\) skipped\$/\1/p")
  skipped=$(printf '%s\n' "$last" | sed -n "s/^end: $2, \([0-9]*\) frames shown, \([0-9]*\) skipped\$/\2/p")
  [ -n "$shown" ] || { fail "the last line is not the end with $2: $last"; shown=0; skipped=0; }
}
