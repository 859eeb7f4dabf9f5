#!/usr/bin/env bash
# Cross-builds the Windows programs, the decoder libraries and the test programs that need only
# the system's headers for both targets with Debian's mingw-w64 compilers, and runs each build's
# checks and tests under Wine. GoogleTest is cross-built first from Debian's sources
# (/usr/src/googletest) for each target. Installs the missing Debian packages with apt-get when
# run as root (the cross compilers, GoogleTest's sources, Wine to run the programs, Xvfb and
# ImageMagick to show and photograph them), otherwise names them and stops; when all are there
# the check takes a fraction of a second. Exits non-zero on any failure.
# Each build's programs and decoders are then gathered into a zip-ready folder, and with a Linux
# build that has the demo movie, both targets' decoders are compared with Linux's and the sample
# player is tested end to end on an Xvfb of its own (tests/wine/endtoend.sh).
# Usage: scripts/windows.sh [BUILD_PREFIX] [cmake -D options...]
#   The builds go to BUILD_PREFIX-win64 (x86-64) and BUILD_PREFIX-win32 (i686), GoogleTest to
#   BUILD_PREFIX-gtest-win64 and -win32; default <top>/build. -D options apply when a folder is
#   configured the first time. The zip-ready folders are BUILD_PREFIX-win64/velvane-VERSION-win64
#   and BUILD_PREFIX-win32/velvane-VERSION-win32. VV_LINUX_BUILD names the Linux build (default
#   <top>/build), VV_JOBS the parallel jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$top/build}
# Absolute: Wine refuses a relative prefix, and the builds are entered from other folders.
case "$prefix" in /*) ;; *) prefix=$PWD/$prefix ;; esac
shift || true
# VV_JOBS caps the parallel jobs on a shared machine; by default the cores, at most 8.
jobs=${VV_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ -z "${VV_JOBS:-}" ] && [ "$jobs" -gt 8 ]; then jobs=8; fi

# libz-mingw-w64-dev: zlib for rvxdec. wine32:i386 runs the 32-bit programs; it needs the i386
# architecture in dpkg. xvfb, x11-utils (xdpyinfo) and imagemagick (import) give the sample player
# a screen to play on and photograph.
# Wine opens its X and OpenGL libraries itself, so its packages only recommend them, and without
# recommends they would be missing; each is needed for both architectures, since a 32-bit program
# runs in a 32-bit Wine with 32-bit libraries:
# - libgl1 (libGL.so.1) with Mesa's libglx-mesa0 and libgl1-mesa-dri: without them Wine's
#   DirectDraw presents through its GDI renderer, whose full-screen Flip faults at the first frame
#   (a read past the front buffer in Wine's BitBlt);
# - libxrandr2 and libxxf86vm1: without them Wine cannot change the display mode and refuses every
#   mode the display manager asks for;
# - libxrender1, libxcursor1, libxi6, libxinerama1, libxcomposite1, libxfixes3: the window,
#   cursor, input and screen-layout extensions Wine's X driver looks for.
wine_x=(libgl1 libglx-mesa0 libgl1-mesa-dri libxrandr2 libxxf86vm1 libxrender1 libxcursor1 libxi6
        libxinerama1 libxcomposite1 libxfixes3)
need=(cmake make mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
      googletest wine wine64 wine32:i386 "${wine_x[@]}" "${wine_x[@]/%/:i386}"
      xvfb x11-utils imagemagick)
missing=()
for pkg in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "velvane: these Debian packages are missing: ${missing[*]}" >&2
    echo "velvane: install them with: sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
      "sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "velvane: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  "$top/scripts/apt-install.sh" "${missing[@]}"
fi

# Wine runs the checks that load decoders, in a prefix of its own beside the builds. Its server is
# started first and kept running (its output away from ours): a server that a test started would
# inherit the test's pipes, and ctest would wait for it after the test ended.
# A prefix given in WINEPREFIX is used as it is, and its server left running at the end (a
# server already running there keeps the screen it started with: start it on this script's
# screen, or let the script make its own prefix).
own_prefix=0
work=""
xvfb_pid=""
cleanup() {
  if [ -n "$work" ]; then rm -rf "$work"; fi
  if [ "$own_prefix" = 1 ]; then wineserver -k </dev/null >/dev/null 2>&1 || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# A step that fails ends the script (set -e); the line says which, since many steps send their
# output away.
trap 'echo "velvane: scripts/windows.sh: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR

# A screen of our own for everything Wine shows, whatever DISPLAY was: Xvfb at 1280x960 (twice
# the demo's size, which the sample player scales it to fill) in 24-bit colour on the first free
# display, which it names on a pipe once it is ready. The prefix
# is booted on it, so that Wine's desktop is that screen's.
display_pipe=$(mktemp -u "${TMPDIR:-/tmp}/vv-xvfb-XXXXXX")
mkfifo "$display_pipe"
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$display_pipe" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
display=""
read -r -t 60 display <"$display_pipe" || true
rm -f "$display_pipe"
if [ -z "$display" ]; then
  echo "velvane: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$display
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$prefix-wineprefix
  own_prefix=1
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}   # no Mono or Gecko installer
mkdir -p "$WINEPREFIX"
# A server left by an earlier run would keep that run's screen for Wine's desktop.
if [ "$own_prefix" = 1 ]; then wineserver -k </dev/null >/dev/null 2>&1 || true; fi
wineserver -p </dev/null >/dev/null 2>&1 || true   # refused when one already serves the prefix
wineboot -i </dev/null >/dev/null 2>&1
echo "== Wine's prefix booted at ${SECONDS} s"

packages=()
for target in x86_64:win64 i686:win32; do
  arch=${target%%:*}
  dir=$prefix-${target##*:}
  gtest=$prefix-gtest-${target##*:}
  echo "== $arch: $dir"
  # GoogleTest for this target, built once, installed into a folder of its own; the test programs
  # link it statically like the rest of the runtime.
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest" -j "$jobs" >/dev/null
    cmake --install "$gtest" >/dev/null
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DVV_BUILD_TESTS=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" \
      -DVV_WERROR=ON "$@" >/dev/null
  elif ! grep -qx 'VV_BUILD_TESTS:BOOL=ON' "$dir/CMakeCache.txt"; then
    # A folder configured before the tests built for Windows gets them.
    cmake -B "$dir" -DVV_BUILD_TESTS=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" >/dev/null
  fi
  echo "== $arch: configured at ${SECONDS} s"
  cmake --build "$dir" -j "$jobs"
  echo "== $arch: built at ${SECONDS} s"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure)
  echo "== $arch: tested at ${SECONDS} s"
  # The zip-ready folder: the programs, the decoders and a README.txt (scripts/windows-package.sh).
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  package=$dir/velvane-$version-${target##*:}
  "$top/scripts/windows-package.sh" "$dir" "$package" >/dev/null
  packages+=("$package")
  echo "== $arch: gathered into $package"
done

# The Windows decoders against the Linux ones: with a Linux build that has its demo movie
# (VV_LINUX_BUILD, default <top>/build), each target's rvxdec, under Wine, must decode every
# picture at every depth and all of the sound exactly as the Linux rvxdec does.
linux=${VV_LINUX_BUILD:-$top/build}
movie=$linux/demo/demo.rvx
if [ -x "$linux/bin/rvxdec" ] && [ -f "$movie" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/vv-windows-XXXXXX")
  for depth in 15 16 24; do
    "$linux/bin/rvxdec" "$movie" --depth $depth --frame-crc "$work/linux.crc" --wav "$work/linux.wav"
    for target in win64 win32; do
      wine "$prefix-$target/bin/rvxdec.exe" "$movie" --depth $depth --frame-crc "$work/$target.crc" \
        --wav "$work/$target.wav" </dev/null
      if ! cmp -s "$work/linux.crc" "$work/$target.crc" || ! cmp -s "$work/linux.wav" "$work/$target.wav"; then
        echo "velvane: $target's rvxdec decodes $movie differently from Linux's at depth $depth" >&2
        exit 1
      fi
    done
  done
  echo "== both targets decode the demo's $(wc -l <"$work/linux.crc") pictures at depths 15, 16 and 24 and its sound as Linux does" \
    "(${SECONDS} s in all)"
  # The sample player of both targets, end to end from their zip-ready folders: pictures, sound
  # and pace (tests/wine/).
  "$top/tests/wine/endtoend.sh" "$linux" "$prefix-endtoend" "${packages[@]}"
  echo "== both targets play the demo end to end under Wine as the decoder decodes it (${SECONDS} s in all)"
else
  echo "== no Linux build with a demo movie in $linux: the Windows decoders are not compared with" \
    "Linux's and the sample player's end-to-end play under Wine is skipped"
fi
