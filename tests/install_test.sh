#!/bin/sh
# Installs the build into a scratch tree (DESTDIR and a prefix of its own),
# then checks what is there: a consumer of the help client builds against it
# with pkg-config and with the CMake package, the installed program runs,
# the desktop entry is valid and the manual pages format without warnings.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/drovel-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=/opt/drovel
DESTDIR=$tmp/dest cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
root=$tmp/dest$prefix
fail() { echo "FAIL: $*"; exit 1; }

for f in bin/drovel lib/drovel/libtev.so.1 lib/libqelhelp.so.1 include/qelhelp.h \
         lib/pkgconfig/qelhelp.pc lib/cmake/qelhelp/qelhelpConfig.cmake \
         share/man/man1/drovel.1 share/man/man3/qelhelp.3 share/man/man3/QelHelpInit.3 share/man/man3/QelHelpMsg.3 \
         share/man/man3/QelHelpIndexMsg.3 share/applications/drovel.desktop share/X11/app-defaults/floxen; do
  [ -e "$root/$f" ] || fail "not installed: $f"
done
[ -L "$root/lib/libqelhelp.so" ] && [ -L "$root/lib/libqelhelp.so.1" ] || fail "soname links of libqelhelp"
[ "$(readlink "$root/lib/libqelhelp.so.1")" = libqelhelp.so.1.0.0 ] || fail "libqelhelp.so.1 link"

# libtev is private to drovel: in its own folder, no link for linking against
# it, nothing exported but the framework's classes; only drovel's run path
# names the folder, and no installed library carries a run path.
[ ! -e "$root/lib/libtev.so.1" ] && [ ! -e "$root/lib/drovel/libtev.so" ] || fail "libtev installed as a public library"
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p'; }
[ "$(runpath "$root/bin/drovel")" = '$ORIGIN/../lib/drovel' ] || fail "drovel's run path: $(runpath "$root/bin/drovel")"
for lib in "$root"/lib/libqelhelp.so.1 "$root"/lib/drovel/libtev.so.1; do
  [ -z "$(runpath "$lib")" ] || fail "run path in $lib: $(runpath "$lib")"
done
hidden=$(nm -D --defined-only "$root/lib/drovel/libtev.so.1" | awk '{print $3}' | c++filt |
         grep -v -E '^(Tev|typeinfo (name )?for Tev|vtable for Tev|theApplication$)|^_init$|^_fini$' || true)
[ -z "$hidden" ] || fail "libtev exports more than the framework: $hidden"
for f in "$root"/bin/* "$root"/lib/*.so.* "$root"/lib/drovel/*; do
  case $(basename "$f") in *standin*|bench-*) fail "a test program is installed: $f" ;; esac
done

# The installed program runs from its tree (usage line, status 1).
status=0
"$root/bin/drovel" > /dev/null 2> "$tmp/usage" || status=$?
[ "$status" = 1 ] && grep -q "^Usage: .*drovel tar_file$" "$tmp/usage" || fail "installed drovel: status $status"

# A consumer built with pkg-config. The .pc file names the prefix given at
# install time, absolute (the build tree was configured for another); the
# staging tree is reached as pkg-config reaches a DESTDIR, as a sysroot.
grep -qx "prefix=$prefix" "$root/lib/pkgconfig/qelhelp.pc" || fail "qelhelp.pc: $(grep '^prefix=' "$root/lib/pkgconfig/qelhelp.pc")"
PKG_CONFIG_PATH=$root/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$tmp/dest
export PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
cc -o "$tmp/consumer-pc" "$source/tests/consumer/consumer.c" $(pkg-config --cflags --libs qelhelp) || fail "pkg-config build"
unset PKG_CONFIG_SYSROOT_DIR
LD_LIBRARY_PATH=$root/lib "$tmp/consumer-pc" || fail "pkg-config consumer run"

# A consumer built with the CMake package.
cmake -S "$source/tests/consumer" -B "$tmp/consumer-cmake" -DCMAKE_PREFIX_PATH="$root" > "$tmp/cmake.log" ||
  { cat "$tmp/cmake.log"; fail "CMake package configure"; }
cmake --build "$tmp/consumer-cmake" > "$tmp/cmake-build.log" || { cat "$tmp/cmake-build.log"; fail "CMake package build"; }
"$tmp/consumer-cmake/consumer" || fail "CMake consumer run"

desktop-file-validate "$root/share/applications/drovel.desktop" || fail "desktop entry"
grep -q '^NoDisplay=true$' "$root/share/applications/drovel.desktop" || fail "desktop entry shown in menus"

for page in "$root"/share/man/man1/*.1 "$root"/share/man/man3/*.3; do
  warnings=$(LC_ALL=C.UTF-8 groff -ww -man -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "warnings in $page: $warnings"
done
# Every page's header names the version that drovel --version says and the
# month of the changelog's latest entry.
version=$("$root/bin/drovel" --version | sed -n 's/^drovel //p')
month=$(LC_ALL=C date -u -d "$(sed -n 's/^ -- .*>  //p' "$source/debian/changelog" | head -1)" '+%B %Y')
[ -n "$version" ] && [ -n "$month" ] || fail "version ($version) or changelog month ($month) not found"
for page in "$root"/share/man/man1/*.1 "$root"/share/man/man3/*.3; do
  case $page in *.1) product="drovel $version" ;; *) product="libqelhelp $version" ;; esac
  head -1 "$page" | grep -q "^\.TH [A-Z]* [13] \"$month\" \"$product\" " || fail "header of $page: $(head -1 "$page")"
done
# The app-defaults go where Xt looks for the prefix given at install time,
# whatever prefix the build tree was configured with.
xt_prefix=$(pkg-config --variable=prefix xt) xt_dir=$(pkg-config --variable=appdefaultdir xt)
DESTDIR=$tmp/xt cmake --install "$build" --prefix "$xt_prefix" > "$tmp/install-xt.log"
[ -f "$tmp/xt$xt_dir/floxen" ] || fail "app-defaults not in $xt_dir for the prefix $xt_prefix"

echo "installed tree complete; consumers built with pkg-config and with the CMake package"
