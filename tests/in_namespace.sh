#!/bin/sh
# Runs a command in a private mount namespace of its own, where it may
# change /usr freely; the host is never changed. Every test that needs the
# program's fixed paths (/usr/dist, the configured tar, /usr/sbin/...) runs through
# here: the gtest binaries directly, the Python scenario tests and the demo
# by re-executing themselves (tests/scenario/harness.py).
#
# Inside: a fresh tmpfs holds /usr's scratch upper layer, a second tmpfs
# (DROVEL_TEST_OTHER_FS, a file system other than /tmp's) and a sticky
# world-writable home for test files (DROVEL_TEST_HOME). /usr is overlaid.
#
# As root the namespace is made directly. A normal user gets it through an
# unprivileged user namespace in which the user is root; the lower /usr
# still belongs to the real root there, so the folders that tests write
# into are made in the upper layer first, owned by the user: the merged
# folders take the upper layer's owner (DROVEL_TEST_ONE_UID=1 tells the
# tests that no other uid is mapped).
#
# Exits 77 (skipped) with the reason when no namespace can be made here.
# Nothing is left behind in /tmp.
if [ "$(id -u)" = 0 ]; then
  ns="unshare --mount --propagation private"
  one_uid=0
else
  ns="unshare --user --map-root-user --mount --propagation private"
  one_uid=1
fi
if ! why=$($ns true 2>&1); then
  echo "skipped: cannot make a private mount namespace as $(id -un 2>/dev/null || id -u) ($ns: $why)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/drovel-ns-XXXXXX") || exit 1
$ns sh -c '
  scratch=$1 one_uid=$2
  shift 2
  mount -t tmpfs -o size=512m,mode=755 drovel-scratch "$scratch" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
  mkdir "$scratch/upper" "$scratch/work" "$scratch/other" "$scratch/home"
  chmod 1777 "$scratch/home"
  # The folders below /usr that tests write into, owned by the namespace root.
  for d in sbin bin lib lib/X11 lib/X11/app-defaults; do
    [ -L "/usr/$d" ] && continue
    mkdir -p "$scratch/upper/$d" && chmod 755 "$scratch/upper/$d"
    [ -d "/usr/$d" ] && chmod --reference="/usr/$d" "$scratch/upper/$d"
  done
  chmod 755 "$scratch/upper"
  mount -t overlay drovel-usr -o "lowerdir=/usr,upperdir=$scratch/upper,workdir=$scratch/work" /usr ||
    { echo "skipped: cannot overlay /usr"; exit 77; }
  mount -t tmpfs -o size=64m,mode=1777 drovel-other "$scratch/other" || exit 1
  export DROVEL_IN_NAMESPACE=1 DROVEL_TEST_SCRATCH="$scratch" DROVEL_TEST_HOME="$scratch/home"
  export DROVEL_TEST_OTHER_FS="$scratch/other" DROVEL_TEST_ONE_UID="$one_uid"
  exec "$@"' drovel-ns "$scratch" "$one_uid" "$@"
status=$?
rmdir "$scratch" 2>/dev/null || rm -rf "$scratch"
exit $status
