#!/usr/bin/env bash
# Makes sure the Debian packages Velvane builds and tests with are installed: installs the
# missing ones with apt-get when run as root, otherwise names them and stops.
# Usage: scripts/deps.sh [build|test]
set -euo pipefail

need=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev zlib1g-dev libsdl2-dev help2man
      libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg)
if [ "${1:-build}" = test ]; then
  # libx11-dev and libncurses-dev: the checks of the engine's headers beside Xlib's and curses'
  # macros.
  need+=(libx11-dev libncurses-dev xvfb xdotool x11-apps x11-utils openbox imagemagick espeak-ng sox clang libclang-rt-14-dev)
fi

missing=()
for pkg in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "velvane: these Debian packages are missing: ${missing[*]}" >&2
  echo "velvane: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "velvane: installing ${missing[*]}" >&2
"$(dirname "$0")/apt-install.sh" "${missing[@]}"
