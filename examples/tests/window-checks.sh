# Shell functions the example hosts' X tests share.

# A screenshot of window $1 into $2 (bounded: import waits for ever on a window that is gone).
shot() { timeout 10 import -window "$1" "$2" 2>/dev/null || fail "no screenshot $2 of the window"; }
# The mean grey level of a picture, 0 (black) to 1. The demo movie's pictures are bright all
# over (about 0.5); a window showing only part of a frame, or none, is mostly black.
mean() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }
# Waits up to $2 tenths of a second for process $1 to end; sets status to its exit status, or
# to "running" (and ends it) when it is still running then.
wait_end() {
  for _ in $(seq 1 "$2"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    kill "$1"
    wait "$1" 2>/dev/null
    status=running
  else
    wait "$1"
    status=$?
  fi
}
