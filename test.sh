#!/usr/bin/env bash
# Builds Velvane and runs every test. Installs what it needs first (as root), so it works
# on a fresh Debian 12 machine; a second run only rebuilds what changed.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh" test
"$top/scripts/build.sh" "$top/build"
cd "$top/build"
# Twice as many tests as cores at once: most of them spend their time waiting for a movie to
# play, not computing.
ctest --output-on-failure --timeout 300 -j "$((2 * $(nproc 2>/dev/null || echo 2)))" "$@"
