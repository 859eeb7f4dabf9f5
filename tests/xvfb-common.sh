# What the X screen tests share; sourced by them (they run inside tests/sample/with-xvfb.sh).
# Skips (status 77) without the X tools they use, makes a scratch directory $work removed at
# exit, counts failures, and sends a playback's sound to a file through SDL's "disk" driver.
for tool in xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (xdotool, x11-utils, imagemagick)" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# Prints the id of the window that find_window (defined by the test) finds for $1 once it
# exists, within 20 s.
wait_window() {
  for _ in $(seq 1 200); do
    id=$(find_window "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Exits 0 when every check passed (saying so as $1), 1 otherwise.
finish() {
  [ $failures -eq 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}
