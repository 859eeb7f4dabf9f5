#!/usr/bin/env bash
# Proves that Velvane builds, plays and passes CI on a fresh Debian 12 machine: makes a minimal
# bookworm root with debootstrap from this machine's own Debian package sources, copies a clean
# clone of this repository's committed HEAD into it, and runs, inside it as root, the README's two
# commands (./play.sh, ./test.sh) and then .ci/run, each timed, with what it installed. Run as
# root; installs debootstrap when it is missing. Exits non-zero when a step fails; the logs stay
# in WORK_DIR.
# Usage: scripts/fresh-check.sh [--cores N] [--keep] [--steps "play test ci"] [WORK_DIR]
#   WORK_DIR  default: a new folder under /var/tmp. The root is WORK_DIR/root, the logs
#             WORK_DIR/<step>.log.
#   --cores N run the steps on the first N cores only (taskset), as on a smaller machine.
#   --keep    leave the root in place (it is removed at the end otherwise, also after a failure).
#   --steps   which steps to run, in order (default: play test ci); "windows" runs only CI's
#             Windows step (scripts/windows.sh, after "test", whose build it compares with).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cores=""
keep=0
steps="play test ci"
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --steps) steps=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fresh-check: unknown option $1" >&2; exit 2 ;;
    *) work=$1; shift ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check: run as root (debootstrap, chroot and the mounts need it)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then "$top/scripts/apt-install.sh" debootstrap; fi
[ -n "$work" ] || work=$(mktemp -d /var/tmp/velvane-fresh-XXXXXX)
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
if [ -e "$root" ]; then
  echo "fresh-check: $root exists already; give a new WORK_DIR" >&2
  exit 1
fi

# This machine's Debian sources: the archive that carries bookworm, and the security archive.
sources() {
  # One "URI SUITE" line per suite of every deb line and deb822 stanza of Debian's sources.
  {
    cat /etc/apt/sources.list 2>/dev/null | awk '$1 == "deb" {for (i = 3; i <= NF; ++i) if ($i !~ /^\[/) {uri = $i; suite = $(i + 1); print uri, suite; break}}'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN {RS = ""; FS = "\n"}
           {uris = ""; suites = ""; deb = 0
            for (i = 1; i <= NF; ++i) {
              if ($i ~ /^Types:/ && $i ~ /(^|[ \t])deb([ \t]|$)/) deb = 1
              if ($i ~ /^URIs:/) {uris = $i; sub(/^URIs:[ \t]*/, "", uris)}
              if ($i ~ /^Suites:/) {suites = $i; sub(/^Suites:[ \t]*/, "", suites)}
            }
            if (deb) {n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
                      for (a = 1; a <= n; ++a) for (b = 1; b <= m; ++b) print u[a], s[b]}}' "$f"
    done
  } | grep -E ' bookworm(-updates|-security)?$' || true
}
mirror=$(sources | awk '$2 == "bookworm" {print $1; exit}')
security=$(sources | awk '$2 == "bookworm-security" {print $1; exit}')
if [ -z "$mirror" ]; then
  echo "fresh-check: this machine's package sources name no bookworm archive" >&2
  exit 1
fi

mounted=()
cleanup() {
  # Processes a step left running in the root (an X server, Wine's server) hold its mounts.
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then kill -9 "${p#/proc/}" 2>/dev/null || true; fi
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount -R "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" || true; done
  if [ "$keep" = 0 ] && [ -d "$root" ]; then
    if ! grep -q " $root/" /proc/mounts; then rm -rf "$root"; fi
  fi
}
trap cleanup EXIT

start=$(date +%s)
echo "== debootstrap: a minimal bookworm root from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 20 "$work/debootstrap.log" >&2
  exit 1
}
rm -f "$root/etc/apt/sources.list"
{
  printf 'Types: deb\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\n' "$mirror"
  printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
  if [ -n "$security" ]; then
    printf '\nTypes: deb\nURIs: %s\nSuites: bookworm-security\nComponents: main\n' "$security"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
  fi
} >"$root/etc/apt/sources.list.d/debian.sources"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "root made in $(($(date +%s) - start)) s: $(chroot "$root" dpkg-query -W | wc -l) packages"

echo "== a clean clone of $(git -C "$top" rev-parse --short HEAD) ($(git -C "$top" rev-parse --abbrev-ref HEAD))"
mkdir -p "$root/work"
git clone --quiet --no-hardlinks "$top" "$root/work/velvane"

for m in proc sys dev dev/pts dev/shm; do
  mkdir -p "$root/$m"
  case "$m" in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --rbind /dev "$root/dev"; mount --make-rslave "$root/dev" ;;
    dev/pts) mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" ;;
    dev/shm) mount -t tmpfs -o mode=1777 shm "$root/dev/shm" ;;
  esac
  mounted+=("$root/$m")
done

run_step() {
  local name=$1 command=$2 before after t0 status
  before=$(chroot "$root" dpkg-query -W | wc -l)
  t0=$(date +%s)
  local pin=()
  [ -n "$cores" ] && pin=(taskset -c "0-$((cores - 1))")
  echo "== $name: $command"
  set +e
  "${pin[@]}" chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /work/velvane && $command" </dev/null >"$work/$name.log" 2>&1
  status=$?
  set -e
  after=$(chroot "$root" dpkg-query -W | wc -l)
  echo "$name: exit $status in $(($(date +%s) - t0)) s, $((after - before)) packages installed ($work/$name.log)"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/$name.log" >&2
    return "$status"
  fi
}

failed=0
for step in $steps; do
  case "$step" in
    play) run_step play ./play.sh || failed=1 ;;
    test) run_step test ./test.sh || failed=1 ;;
    ci) run_step ci .ci/run || failed=1 ;;
    windows) run_step windows "VV_LINUX_BUILD=\$PWD/build scripts/windows.sh \$PWD/build" || failed=1 ;;
    *) echo "fresh-check: unknown step $step" >&2; exit 2 ;;
  esac
  [ "$failed" = 0 ] || break
done
echo "fresh-check: $([ "$failed" = 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s in all"
exit "$failed"
