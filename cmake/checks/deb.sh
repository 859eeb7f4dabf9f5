#!/usr/bin/env bash
# Checks the Debian packages: builds them from a fresh configure for the prefix /usr, prints
# their size, dependencies and files, then (as root) installs them with apt-get, plays the demo
# movie with the installed rvxplay, builds and runs a host with find_package(Velvane) and one
# with pkg-config (neither with decoders of its own: the engine finds the installed ones), and
# removes the packages again.
# Usage: cmake/checks/deb.sh [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d /tmp/vv-deb-check-XXXXXX)}
build=$work/build
jobs=$(nproc 2>/dev/null || echo 2)
fail() { echo "deb check: $*" >&2; exit 1; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVV_BUILD_TESTS=OFF -DVV_BUILD_BENCH=OFF -DVV_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/velvane_*.deb "$build"/velvane-dev_*.deb)
for deb in "${debs[@]}"; do
  echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
  dpkg-deb -f "$deb" Package Version Installed-Size Depends
  dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print "  " $6}'
done

if [ "$(id -u)" -ne 0 ]; then
  echo "deb check: not root, so the packages are built and listed but not installed" >&2
  exit 0
fi
if dpkg-query -W velvane >/dev/null 2>&1; then
  fail "a velvane package is installed already; remove it first"
fi
trap 'dpkg -r velvane-dev velvane >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null

echo "== the installed rvxplay plays the demo movie"
(cd "$work" && rvxplay --headless "$build/demo/demo.rvx" 2>/dev/null) || fail "rvxplay failed"

echo "== a host with find_package(Velvane), decoders from the installed folder"
mkdir -p "$work/host"
cat >"$work/host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(VelvaneDebHost LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Velvane CONFIG REQUIRED)
add_executable(vv_host_check $top/cmake/checks/consumer/HostCheck.cpp)
target_link_libraries(vv_host_check PRIVATE Velvane::engine)
CMAKE
cmake -S "$work/host" -B "$work/host/build" >/dev/null
cmake --build "$work/host/build" >/dev/null
(cd "$work" && "$work/host/build/vv_host_check" "$build/demo/demo.rvx" 640 480)

echo "== a host with pkg-config velvane"
# shellcheck disable=SC2046
c++ -std=c++20 "$top/cmake/checks/consumer/HostCheck.cpp" -o "$work/host/vv_pkg_host_check" \
  $(pkg-config --cflags --libs velvane)
(cd "$work" && "$work/host/vv_pkg_host_check" "$build/demo/demo.rvx" 640 480)
echo "deb check: passed ($work)"
