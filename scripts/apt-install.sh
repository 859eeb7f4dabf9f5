#!/usr/bin/env bash
# Installs the Debian packages named on the command line, without their recommends, for the
# project's scripts (scripts/deps.sh, scripts/windows.sh). Run as root. It waits for another
# apt or dpkg run to let go of the package lock instead of failing at once, and it upgrades no
# installed package but those the new ones need: before installing, it names them. (Adding the
# 32-bit architecture makes those of a machine whose packages are older than its sources: the
# 32-bit copy of a shared library such as libc6 or zlib1g must be the very version of the 64-bit
# one, so the 64-bit one moves to the version the sources have, with the packages built with it.)
# Usage: scripts/apt-install.sh PACKAGE...
set -euo pipefail
[ $# -gt 0 ] || exit 0
export DEBIAN_FRONTEND=noninteractive
# Seconds to wait for the lock another package run holds (an unattended upgrade, a second script).
lock=(-o DPkg::Lock::Timeout="${VV_APT_LOCK_SECONDS:-600}")
apt-get "${lock[@]}" update -qq
upgrades=$(apt-get "${lock[@]}" install -s --no-install-recommends "$@" |
  awk '/^Inst [^ ]+ \[/ {print $2}' | tr '\n' ' ')
if [ -n "$upgrades" ]; then
  echo "velvane: these installed packages move to their current version with the new ones: $upgrades" >&2
fi
apt-get "${lock[@]}" install -y -qq --no-install-recommends "$@" >&2
