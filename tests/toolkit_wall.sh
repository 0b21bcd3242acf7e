#!/bin/sh
# The installer sees no toolkit: no file of installer/ reaches an X, Xt or
# Motif header, or the framework's, through its includes (with the build's
# one list of include folders: window/dialogs.h, the installer's interface
# to the dialogs, reaches no toolkit either).
#   toolkit_wall.sh CXX SOURCE_DIR INCLUDE_DIR...
cxx=$1 source=$2
shift 2
n=$#
for d in "$@"; do set -- "$@" -I "$d"; done
shift $n
status=0
# One path a line (a checkout's path may hold blanks).
while IFS= read -r f; do
  deps=$("$cxx" -std=c++17 -M -x c++ "$@" "$f" 2>&1) ||
    { echo "FAIL: $f does not compile alone: $deps"; status=1; continue; }
  bad=$(printf '%s\n' "$deps" | tr ' \\' '\n\n' | grep -E '/X11/|/Xm/|tev\.h|drovel_win\.h' | sort -u)
  [ -z "$bad" ] || { echo "FAIL: $f reaches $bad"; status=1; }
done <<EOF
$(find "$source/installer" -name '*.cc' -o -name '*.h')
EOF
[ $status = 0 ] && echo "no installer file reaches a toolkit header"
exit $status
