#!/bin/sh
# Runs a command in a private mount namespace with a fresh tmpfs mounted on
# a scratch directory, named to the command by DROVEL_TEST_OTHER_FS.
# Exits 77 (skipped) when no namespace can be made here.
dir=$(mktemp -d /tmp/drovel-otherfs-XXXXXX) || exit 1
trap 'rmdir "$dir" 2>/dev/null' EXIT
if [ "$(id -u)" = 0 ]; then ns="unshare -m --propagation private"; else ns="unshare -r -m --propagation private"; fi
if ! $ns true 2>/dev/null; then
  echo "skipped: cannot make a private mount namespace here ($ns)"
  exit 77
fi
$ns sh -c 'mount -t tmpfs -o size=64m drovel-other "$0" || exit 77; DROVEL_TEST_OTHER_FS="$0" exec "$@"' "$dir" "$@"
