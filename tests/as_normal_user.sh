#!/bin/sh
# The scenario tests once more as a normal user would run them: an
# unprivileged uid (nobody) that makes its private /usr through a user
# namespace. Run by the test run as root, so that a change that breaks the
# tests for normal users shows there too. Copies what it runs into a
# folder that the uid can read (the checkout may sit in root's home).
#   as_normal_user.sh BUILD_DIR SOURCE_DIR TEST...   (TEST: tests/scenario/TEST_test.py)
# Exits 77 (skipped) with the reason where this cannot be tried.
set -u
build=$1 source=$2
shift 2
uid=65534
if [ "$(id -u)" != 0 ]; then
  echo "skipped: this test run is a normal user's already"
  exit 77
fi
user="setpriv --reuid $uid --regid $uid --clear-groups"
if ! why=$($user unshare --user --map-root-user --mount true 2>&1); then
  echo "skipped: this kernel gives normal users no user namespace ($why)"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/drovel-user-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/lib/drovel" "$tmp/tests"
cp "$build/bin/drovel" "$build/bin/instarra-standin" "$build/bin/drovel-messages" "$tmp/bin/"
cp -L "$build"/lib/drovel/libtev.so.* "$tmp/lib/drovel/"
cp "$build"/lib/libfailing-syncfs.so "$build"/lib/libfailing-pread.so "$build"/lib/librefused-splice.so \
  "$build"/lib/libswapped-archive.so "$build"/lib/libcut-download.so "$build"/lib/libmissing-codecs.so "$build"/lib/libfake-statfs.so "$tmp/lib/"
cp -r "$source/tests/scenario" "$source/tests/in_namespace.sh" "$source/tests/xvfb.py" "$tmp/tests/"
mkdir -p "$tmp/share" && cp -r "$build/share/locale" "$tmp/share/"  # the catalogs, beside bin/
cp "$build/programs.json" "$tmp/"
# The sanitizer build's suppressions, from the copy.
case ${LSAN_OPTIONS:-} in
  *suppressions=*)
    cp "$source/tests/sanitizer/lsan.supp" "$tmp/"
    export LSAN_OPTIONS="suppressions='$tmp/lsan.supp':print_suppressions=0" ;;
esac
chmod -R a+rX "$tmp"
status=0
for t in "$@"; do
  echo "== $t as uid $uid"
  (cd "$tmp" && $user env HOME="$tmp" DROVEL_BIN="$tmp/bin/drovel" INSTARRA_STANDIN="$tmp/bin/instarra-standin" DROVEL_MESSAGES="$tmp/bin/drovel-messages" \
     FAILING_SYNCFS="$tmp/lib/libfailing-syncfs.so" FAILING_PREAD="$tmp/lib/libfailing-pread.so" \
     REFUSED_SPLICE="$tmp/lib/librefused-splice.so" SWAPPED_ARCHIVE="$tmp/lib/libswapped-archive.so" CUT_DOWNLOAD="$tmp/lib/libcut-download.so" MISSING_CODECS="$tmp/lib/libmissing-codecs.so" FAKE_STATFS="$tmp/lib/libfake-statfs.so" DROVEL_SOURCE="$tmp" \
     DROVEL_PROGRAMS="$tmp/programs.json" PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$tmp/tests:$tmp/tests/scenario" \
     python3 "$tmp/tests/scenario/${t}_test.py") || status=1
done
exit $status
