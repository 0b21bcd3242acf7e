#!/usr/bin/env bash
# Configures and builds a tree as debian/rules builds the package (the
# package's compiler and linker flags, the shared C++ run-time), with the
# benchmark programs, for DROVEL_BUILD= of bench/startup.sh:
#   bench/package_tree.sh build-pkg && DROVEL_BUILD=build-pkg bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:?usage: bench/package_tree.sh BUILD_DIR}
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# debhelper hands CPPFLAGS to CMake inside the compiler flags.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DDROVEL_STATIC_CXX_RUNTIME=OFF > /dev/null
cmake --build "$tree" -j"${JOBS:-8}" --target drovel bench-mapwait bench-minimal-motif
