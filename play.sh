#!/usr/bin/env bash
# Builds Velvane and runs its main job. Installs what it needs first (as root), so it works
# on a fresh Debian 12 machine; a second run only rebuilds what changed.
# Usage: ./play.sh [MOVIE]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh" build
"$top/scripts/build.sh" "$top/build" >&2
bin="$top/build/bin"
movie=${1:-}
if [ -z "$movie" ]; then
  movie="$top/build/demo/small.rvx"
  mkdir -p "$(dirname "$movie")"
  "$bin/rvxmake" --out "$movie" >&2
fi
"$bin/rvxprobe" "$movie"
