#!/usr/bin/env bash
# Checks Velvane as a host developer meets it: installs a build into a temporary prefix, compiles
# every installed header on its own, builds a host against the installed package (CMake's
# find_package and pkg-config) and runs it, runs the installed rvxplay (which finds the installed
# decoders from its own folder), and builds a host that adds the tree as a subproject.
# Usage: cmake/checks/install.sh BUILD_DIR [WORK_DIR]
#   BUILD_DIR: a configured and built Velvane build folder (its demo movie is played)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d /tmp/vv-install-check-XXXXXX)}
mkdir -p "$work"
prefix=$work/prefix
movie=$build/demo/demo.rvx
jobs=$(nproc 2>/dev/null || echo 2)
cxx=${CXX:-c++}
fail() { echo "install check: $*" >&2; exit 1; }
[ -f "$movie" ] || fail "$movie is missing (configure the build with VV_BUILD_DEMO=ON)"

echo "== install into $prefix"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== every installed header compiles on its own"
count=0
while IFS= read -r header; do
  printf '#include "%s"\n' "${header#"$prefix/include/velvane/"}" >"$work/header.cpp"
  "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers -fsyntax-only \
    -I"$prefix/include/velvane" "$work/header.cpp" || fail "$header does not compile on its own"
  count=$((count + 1))
done < <(find "$prefix/include/velvane" -name '*.h' | sort)
echo "$count headers"

echo "== a host built with find_package(Velvane)"
cmake -S "$top/cmake/checks/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" -j "$jobs" >/dev/null
(cd "$work" && "$work/consumer/vv_host_check" "$movie" 640 480)

echo "== a host built with pkg-config velvane"
mkdir -p "$work/pkgconfig-host"
# shellcheck disable=SC2046
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" "$cxx" -std=c++20 -Wall -Wextra -Werror \
  "$top/cmake/checks/consumer/HostCheck.cpp" -o "$work/pkgconfig-host/vv_host_check" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs velvane)
cp "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=decoderdir velvane)"/*.DLL \
  "$work/pkgconfig-host/"
(cd "$work" && "$work/pkgconfig-host/vv_host_check" "$movie" 640 480)

echo "== the installed rvxplay finds the installed decoders"
(cd "$work" && "$prefix/bin/rvxplay" --headless "$movie" 2>/dev/null) || fail "installed rvxplay failed"
[ ! -e "$prefix/bin/VV6_640x16.DLL" ] || fail "a decoder library was installed beside the tools"

echo "== a host with Velvane as a subproject"
cmake -S "$top/cmake/checks/subproject" -B "$work/subproject" -DVELVANE_SOURCE_DIR="$top" \
  >"$work/subproject.log"
if grep -Eq "libavcodec|GTest|benchmark" "$work/subproject.log"; then
  fail "the subproject looked for FFmpeg, GoogleTest or Google Benchmark"
fi
cmake --build "$work/subproject" -j "$jobs" --target vv_host_check >/dev/null
if grep -A3 '"file": ".*HostCheck.cpp"' "$work/subproject/compile_commands.json" | grep -q -- -Wpedantic ||
   grep -B3 '"file": ".*HostCheck.cpp"' "$work/subproject/compile_commands.json" | grep -q -- -Wpedantic; then
  fail "Velvane's compile options reached the parent project's target"
fi
(cd "$work" && "$work/subproject/vv_host_check" "$movie" 640 480)

echo "install check: passed ($work)"
