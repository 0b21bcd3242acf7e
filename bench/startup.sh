#!/usr/bin/env bash
# Start-up: time from the start of the program to its note being mapped on
# an Xvfb display, and peak memory by then, for drovel and for a minimal
# Motif program that maps one message box; medians of RUNS runs each
# (default 21), measured in one run of this script.
set -euo pipefail
cd "$(dirname "$0")/.."
# On a private X server of its own (tests/xvfb.py).
[ -n "${DROVEL_BENCH_XVFB:-}" ] || DROVEL_BENCH_XVFB=1 exec python3 tests/xvfb.py -- bash "bench/$(basename "$0")" "$@"
bin=build/bin
runs=${RUNS:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" && echo data > "$work/src/file" && tar cf "$work/a.tar" -C "$work/src" .

measure() {  # prints "median_seconds median_kib"
  local i
  for ((i = 0; i < runs; i++)); do (cd "$work" && "$OLDPWD/$bin/bench-mapwait" "$@"); done |
    sort -n -k1 | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}' > "$work/t"
  for ((i = 0; i < runs; i++)); do (cd "$work" && "$OLDPWD/$bin/bench-mapwait" "$@"); done |
    sort -n -k2 | awk '{m[NR]=$2} END {print m[int((NR+1)/2)]}' > "$work/m"
  echo "$(cat "$work/t") $(cat "$work/m")"
  rm -rf "$work"/dist??????
}

read -r base_t base_m < <(measure "$PWD/$bin/bench-minimal-motif")
read -r drov_t drov_m < <(measure "$PWD/$bin/drovel" "$work/a.tar")
awk -v bt="$base_t" -v bm="$base_m" -v dt="$drov_t" -v dm="$drov_m" -v n="$runs" 'BEGIN {
  printf "runs: %d each, medians\n", n
  printf "minimal Motif program: %.1f ms to the note mapped, %d KiB peak\n", bt * 1000, bm
  printf "drovel:                %.1f ms to the note mapped, %d KiB peak\n", dt * 1000, dm
  printf "time ratio:   %.3f (goal: at most 1.3)\n", dt / bt
  printf "memory ratio: %.3f (goal: at most 1.2)\n", dm / bm
}'
