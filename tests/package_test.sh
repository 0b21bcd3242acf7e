#!/bin/sh
# The Debian packages on a fresh Debian 12 root, as a site's workstation
# gets them: debootstrap (minbase, from the archive this machine's apt
# uses), desktop-file-utils and shared-mime-info first as on a desktop,
# then the three packages with apt. Checks that the MIME cache names
# drovel.desktop after the install, that pkg-config gives a consumer of
# libqelhelp no system folder, that drovel and its framework neither load
# the C++ run-time library nor carry a copy of it, that the installed drovel unpacks and
# keeps a .tar and a .tar.gz beside the download (no /usr/dist, no
# installation tool: status 0, the tree whole, the download whole, nothing
# on standard error), and
# that a purge leaves no file of the packages behind.
#   package_test.sh DEBDIR
# Needs root (a chroot); exits 77 (skipped) with the reason otherwise.
set -eu
debs=$(realpath "$1")
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing packages into a Debian root needs root"
command -v debootstrap > /dev/null || skip "debootstrap is not installed"
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
         awk '$2 == "bookworm" {print $1; exit}')
[ -n "$mirror" ] || mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || skip "no Debian archive named in this machine's apt sources"

root=$(mktemp -d "${TMPDIR:-/tmp}/drovel-debian-XXXXXX")
trap 'rm -rf "$root"' EXIT
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.log" 2>&1; then
  tail -n 5 "$root.log"; rm -f "$root.log"
  fail "debootstrap from $mirror failed"
fi
rm -f "$root.log"
mkdir "$root/debs"
cp "$debs"/drovel_*.deb "$debs"/libqelhelp1_*.deb "$debs"/libqelhelp-dev_*.deb "$root/debs/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# Everything in the root runs in a mount namespace of its own: its /proc
# goes away with it.
unshare --mount --propagation private sh -eu -c '
root=$1
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
log=$root/debs/apt.log
apt() { in_root "$@" > "$log" 2>&1 || { cat "$log"; fail "$*"; }; }
apt apt-get -q update
apt apt-get -q install -y --no-install-recommends desktop-file-utils shared-mime-info pkg-config
apt sh -c "apt-get -q install -y --no-install-recommends /debs/*.deb"
# The development package as a consumer builds against it: only the
# libraries, since the header and the library are in the system folders.
flags=$(in_root pkg-config --cflags --libs qelhelp | xargs)
[ "$flags" = "-lqelhelp -lX11" ] || fail "pkg-config --cflags --libs qelhelp on the package: $flags"
grep -q "drovel.desktop" "$root/usr/share/applications/mimeinfo.cache" ||
  fail "the MIME cache does not name drovel.desktop after the install"
# No copy of the C++ run-time library inside the package (a copy brings
# the terminate handler of the library), and no need of the shared one: drovel
# and its framework give themselves the few calls they make into it
# (platform/runtime/cxx_runtime.cc), and start sooner without loading it.
for f in "$root/usr/bin/drovel" "$root"/usr/lib/*/drovel/libtev.so.1; do
  ! readelf -d "$f" | grep "NEEDED.*\[lib\(stdc++\|gcc_s\)\.so" || fail "$f loads a C++ run-time library"
  ! grep -q "terminate called after throwing" "$f" || fail "$f carries a copy of the C++ run-time library"
done
in_root sh -c "dpkg -L drovel libqelhelp1 libqelhelp-dev" | sort -u > "$root/debs/files"

# The installed program, as a user on that workstation runs it: with no
# installation tool nothing is installed, so the download stays whole.
mkdir -p "$root/root/Downloads/src/bin"
printf "read me\n" > "$root/root/Downloads/src/README"
printf "#!/bin/sh\n" > "$root/root/Downloads/src/bin/tool"
in_root tar -cf /root/Downloads/hello.tar -C /root/Downloads/src README bin
in_root sh -c "tar -cf - -C /root/Downloads/src README bin | gzip > /root/Downloads/hello.tar.gz"
printf "1\n1\n1\n" > "$root/root/answers"
for archive in hello.tar hello.tar.gz; do
  in_root sh -c "cd /root/Downloads && HOME=/root TEV_SCRIPT=/root/answers drovel /root/Downloads/$archive" \
    2> "$root/root/stderr" || fail "drovel on $archive ended with status $?"
  [ ! -s "$root/root/stderr" ] || fail "drovel on $archive wrote: $(cat "$root/root/stderr")"
  [ -s "$root/root/Downloads/$archive" ] || fail "$archive was emptied, though nothing could be installed"
  kept=$(ls -d "$root"/root/Downloads/dist*)
  [ "$(cd "$kept" && find . | sort | tr "\n" " ")" = ". ./README ./bin ./bin/tool " ] ||
    fail "$archive: the kept tree is not whole: $(cd "$kept" && find .)"
  rm -rf "$kept"
done

apt apt-get -q purge -y drovel libqelhelp1 libqelhelp-dev
left=""
while read -r f; do
  [ -d "$root$f" ] && continue
  [ -e "$root$f" ] || [ -L "$root$f" ] && left="$left $f"
done < "$root/debs/files"
[ -z "$left" ] || fail "files of the packages left after the purge:$left"
! grep -q "drovel.desktop" "$root/usr/share/applications/mimeinfo.cache" ||
  fail "the MIME cache still names drovel.desktop after the purge"
umount "$root/proc"
' package-test "$root"
echo "the packages install, work and purge without a trace on a fresh Debian 12 root"
