# The Debian packages that building, testing and the demo need, and the
# function that installs the missing ones.
BUILD_PACKAGES=(cmake make g++ pkg-config libmotif-dev libxt-dev libx11-dev libgtest-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libx11-xcb-dev libxcb-randr0-dev libfribidi-dev gettext)
RUN_PACKAGES=(xvfb xfonts-base xauth x11-xkb-utils xdotool imagemagick x11-utils x11-xserver-utils python3 util-linux tar gzip bzip2 xz-utils zstd twm fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-otf fonts-lohit-deva fontconfig weston xwayland)
PACKAGING_PACKAGES=(dpkg-dev debhelper lintian desktop-file-utils)
# The peers bench/whole_run.py --formats measures drovel against, where
# they are installed (bsdtar is in libarchive-tools).
BENCH_PACKAGES=(pigz lbzip2 libarchive-tools)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" libglib2.0-bin shared-mime-info debootstrap lzip lzop ncompress locales desktop-file-utils groff-base gcc valgrind clang clang-format libclang-rt-14-dev qemu-system-x86 iproute2)

# The packages of the list given that are not installed, one a line.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs the packages given that are missing (as root), or names them
# and stops. The line it gives a normal user installs what the test run
# needs as well (a superset of the demo's), so that one line serves both.
need_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -n "$missing" ] || return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  else
    missing=$(missing_packages "${TEST_PACKAGES[@]}" "$@" | sort -u | tr '\n' ' ')
    local line="apt-get update && apt-get install -y --no-install-recommends ${missing% }"
    echo "Missing Debian packages: ${missing% }" >&2
    echo "Install them as root, with either of:" >&2
    echo "  su -c '$line'" >&2
    echo "  sudo sh -c '$line'" >&2
    echo "then run this command again." >&2
    exit 1
  fi
}
