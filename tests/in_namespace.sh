#!/bin/sh
# Runs a command in a private mount namespace of its own, where it may
# change /usr freely: /usr is overlaid with a scratch layer on a fresh
# tmpfs, and a second tmpfs is mounted on a directory that the command
# finds in DROVEL_TEST_OTHER_FS (a file system other than /tmp's).
# The host is never changed. Exits 77 (skipped) when no namespace can be
# made here.
if [ "$(id -u)" = 0 ]; then ns="unshare -m --propagation private"; else ns="unshare -r -m --propagation private"; fi
if ! $ns true 2>/dev/null; then
  echo "skipped: cannot make a private mount namespace here ($ns)"
  exit 77
fi
scratch=$(mktemp -d /tmp/drovel-ns-XXXXXX) || exit 1
trap 'rmdir "$scratch" 2>/dev/null' EXIT
$ns sh -c '
  scratch=$0
  mount -t tmpfs -o size=256m drovel-scratch "$scratch" || { echo "skipped: no tmpfs"; exit 77; }
  mkdir "$scratch/upper" "$scratch/work" "$scratch/other"
  mount -t overlay drovel-usr -o "lowerdir=/usr,upperdir=$scratch/upper,workdir=$scratch/work" /usr ||
    { echo "skipped: cannot overlay /usr"; exit 77; }
  mount -t tmpfs -o size=64m drovel-other "$scratch/other" || exit 77
  DROVEL_TEST_OTHER_FS="$scratch/other" exec "$@"' "$scratch" "$@"
