#!/usr/bin/env bash
# Gathers a Windows build's programs into one folder, ready to be zipped and handed to a user:
# velvane-sample.exe, rvxprobe.exe, rvxdec.exe (when the build has it), the decoder libraries
# beside them (where the player looks for them first) and a README.txt that says what each is.
# Every program carries its C and C++ runtime inside, so the folder needs nothing else.
# Usage: scripts/windows-package.sh BUILD_DIR OUT_DIR
#   BUILD_DIR is a configured and built Windows build (cmake/mingw-*.cmake); OUT_DIR is made
#   anew.
set -euo pipefail
build=$1
out=$2
if ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-\(x86_64\|i686\)\.cmake' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "windows-package.sh: $build is not a configured Windows build" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-i686\.cmake' "$build/CMakeCache.txt"; then
  bits=32
else
  bits=64
fi

staging=$(mktemp -d "${TMPDIR:-/tmp}/vv-package-XXXXXX")
trap 'rm -rf "$staging"' EXIT
cmake --install "$build" --prefix "$staging" --component runtime >/dev/null
rm -rf "$out"
mkdir -p "$out"
# The runtime component puts programs and decoders side by side in bin; the folder is that bin.
cp "$staging"/bin/*.exe "$staging"/bin/*.DLL "$out"/
for needed in velvane-sample.exe rvxprobe.exe VV6_640x16.DLL; do
  if [ ! -f "$out/$needed" ]; then
    echo "windows-package.sh: $build installs no $needed" >&2
    exit 1
  fi
done

decoders=$(cd "$out" && ls VV6_*.DLL | tr '\n' ' ' | sed 's/ $//')
{
  echo "Velvane $version for ${bits}-bit Windows"
  echo
  echo "Plays RVX6 movies. Everything here runs as it is, from any folder: no installer, and no"
  echo "runtime DLLs besides Windows' own."
  echo
  echo "  velvane-sample.exe MOVIE.rvx"
  echo "      The sample player: plays the movie once, full screen, with its sound (silent when"
  echo "      the machine has no sound device). Escape or F12 stops it. A movie that cannot be"
  echo "      played is reported in a message box."
  echo "  rvxprobe.exe MOVIE.rvx"
  echo "      Prints what the movie holds: its size, frames, sound and chunks."
  if [ -f "$out/rvxdec.exe" ]; then
    echo "  rvxdec.exe MOVIE.rvx --wav OUT.wav | --frame-crc OUT | --video-raw OUT [--depth 15|16|24]"
    echo "      Decodes the movie's sound and pictures into files as the player would show them;"
    echo "      --help says more."
  fi
  echo "  $decoders"
  echo "      The video decoders, one for each picture width. The player and rvxdec load them"
  echo "      from their own folder (then the system folder, never the current one): keep them"
  echo "      beside the programs."
  echo
  if [ "$bits" = 32 ]; then
    echo "This is the 32-bit build: the one that can also load 32-bit decoder libraries that"
    echo "other movies came with (put them in this folder under their usual names)."
  else
    echo "This is the 64-bit build: it loads only 64-bit decoder libraries. For 32-bit decoder"
    echo "libraries that other movies came with, use the 32-bit build."
  fi
  echo
  echo "Under Wine on Linux: wine velvane-sample.exe MOVIE.rvx"
} | sed 's/$/\r/' >"$out/README.txt"
echo "$out"
