#!/usr/bin/env bash
# Start-up: time from the start of the program to its note being mapped on
# an Xvfb display, and its memory by then (peak RSS, and PSS), for drovel
# and for a minimal Motif program that maps one message box with the same
# application class and app-defaults. The two run interleaved, round by
# round (the first of each round alternates), from the same state; printed
# are the medians and the median, min and max of the per-round ratios.
#   RUNS=21 bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# On a private X server of its own (tests/xvfb.py).
[ -n "${DROVEL_BENCH_XVFB:-}" ] || DROVEL_BENCH_XVFB=1 exec python3 tests/xvfb.py -- bash "bench/$(basename "$0")" "$@"
bin=$PWD/build/bin
runs=${RUNS:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/app-defaults" && echo data > "$work/src/file" && tar cf "$work/a.tar" -C "$work/src" .
cp data/floxen.ad "$work/app-defaults/floxen"
export XAPPLRESDIR="$work/app-defaults/"

one() {  # KIND -> "KIND SECONDS RSS_KIB PSS_KIB"
  if [ "$1" = base ]; then
    echo "base $(cd "$work" && "$bin/bench-mapwait" "$bin/bench-minimal-motif")"
  else
    echo "drovel $(cd "$work" && "$bin/bench-mapwait" "$bin/drovel" "$work/a.tar" 2>/dev/null)"
    rm -rf "$work"/dist??????
  fi
}

for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then one drovel; one base; else one base; one drovel; fi
done | awk -v n="$runs" '
  function sort(a, k,   i, j, t) { for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function median(a, k) { sort(a, k); return a[int((k + 1) / 2)] }
  function ratios(name, num, den, goal,   r, i) {
    for (i = 1; i <= n; i++) r[i] = num[i] / den[i]
    sort(r, n)
    printf "%-8s ratio: median %.3f, min %.3f, max %.3f%s\n", name, r[int((n + 1) / 2)], r[1], r[n], goal
  }
  $1 == "base" { b++; bt[b] = $2; bm[b] = $3; bp[b] = $4 }
  $1 == "drovel" { d++; dt[d] = $2; dm[d] = $3; dp[d] = $4 }
  END {
    printf "rounds: %d, interleaved\n", n
    for (i = 1; i <= n; i++) { r1[i] = bt[i]; r2[i] = bm[i]; r3[i] = bp[i]; s1[i] = dt[i]; s2[i] = dm[i]; s3[i] = dp[i] }
    ratios("time", dt, bt, " (goal: at most 1.3)")
    ratios("RSS", dm, bm, " (goal: at most 1.2)")
    ratios("PSS", dp, bp, "")
    printf "minimal Motif program: median %.1f ms to the note mapped, %d KiB RSS, %d KiB PSS\n", median(r1, n) * 1000, median(r2, n), median(r3, n)
    printf "drovel:                median %.1f ms to the note mapped, %d KiB RSS, %d KiB PSS\n", median(s1, n) * 1000, median(s2, n), median(s3, n)
  }'
