#!/usr/bin/env bash
# Builds what it plays with (the sample player, rvxplay, the decoder libraries, the demo movie)
# and plays a movie: with the sample player on the screen when a display is reachable, otherwise
# headless with rvxplay. Installs what it needs first (as root), so it works on a fresh Debian 12
# machine; a second run only rebuilds what changed.
# Usage: ./play.sh [MOVIE]      (default: the demo movie, build/demo/demo.rvx)
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh" build
"$top/scripts/build.sh" "$top/build" --target velvane-sample --target rvxplay --target vv_plugins \
  --target demo_movie >&2
bin="$top/build/bin"
movie=${1:-$top/build/demo/demo.rvx}
if [ ! -f "$movie" ]; then
  echo "play.sh: $movie does not exist" >&2
  exit 1
fi
if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && "$bin/rvxplay" --check-display 2>/dev/null; then
  echo "play.sh: playing $movie full screen (Escape or F12 stops)" >&2
  exec "$bin/velvane-sample" "$movie"
fi
echo "play.sh: no display is reachable; playing $movie headless with rvxplay --headless" >&2
exec "$bin/rvxplay" --headless "$movie"
