#!/usr/bin/env bash
# Start-up: time from the start of the program to its note being mapped on
# an Xvfb display, and its memory by then (peak RSS, and PSS), for drovel
# and for a minimal Motif program that maps one message box with the same
# application class and app-defaults, under the same locale: drovel's
# dialogs take a UTF-8 character type where the environment names none, so
# the baseline runs under C.UTF-8 in both cases, and under no locale (C) as
# well for comparison. Both locales of the environment are measured: none
# named, and C.UTF-8. The programs run interleaved, round by round (the
# order turns each round), from the same state; printed are the medians
# and the median, min and max of the per-round ratios.
#   RUNS=21 bench/startup.sh
#   DROVEL_BUILD=build-pkg bench/startup.sh   # another build tree than build/
#                                             (bench/package_tree.sh makes the package's)
set -euo pipefail
cd "$(dirname "$0")/.."
# On a private X server of its own (tests/xvfb.py).
[ -n "${DROVEL_BENCH_XVFB:-}" ] || DROVEL_BENCH_XVFB=1 exec python3 tests/xvfb.py -- bash "bench/$(basename "$0")" "$@"
bin=$(realpath "${DROVEL_BUILD:-build}")/bin
runs=${RUNS:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/app-defaults" && echo data > "$work/src/file" && tar cf "$work/a.tar" -C "$work/src" .
cp data/floxen.ad "$work/app-defaults/floxen"
export XAPPLRESDIR="$work/app-defaults/"

one() {  # KIND -> "KIND SECONDS RSS_KIB PSS_KIB"
  case $1 in
  base) echo "base $(cd "$work" && LANG=C.UTF-8 "$bin/bench-mapwait" "$bin/bench-minimal-motif")" ;;
  basec) echo "basec $(cd "$work" && env -u LANG "$bin/bench-mapwait" "$bin/bench-minimal-motif")" ;;
  drovel)
    echo "drovel $(cd "$work" && "$bin/bench-mapwait" "$bin/drovel" "$work/a.tar" 2>/dev/null)"
    rm -rf "$work"/dist??????
    ;;
  esac
}

unset LC_ALL LC_CTYPE LC_MESSAGES
for env_lang in "" C.UTF-8; do
  echo "== the environment's locale: ${env_lang:-none named}"
  for ((i = 0; i < runs; i++)); do
    kinds=(base drovel basec)
    ((i % 2)) && kinds=(drovel basec base)
    for k in "${kinds[@]}"; do
      if [ "$k" = drovel ]; then
        if [ -n "$env_lang" ]; then LANG=$env_lang one drovel; else env -u LANG bash -c "$(declare -f one); work='$work' bin='$bin' one drovel"; fi
      else
        one "$k"
      fi
    done
  done | awk -v n="$runs" '
    function sort(a, k,   i, j, t) { for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
    function median(a, k,   c, i) { for (i = 1; i <= k; i++) c[i] = a[i]; sort(c, k); return c[int((k + 1) / 2)] }
    function ratios(name, num, den, goal,   r, i) {
      for (i = 1; i <= n; i++) r[i] = num[i] / den[i]
      sort(r, n)
      printf "%-8s ratio: median %.3f, min %.3f, max %.3f%s\n", name, r[int((n + 1) / 2)], r[1], r[n], goal
    }
    $1 == "base" { b++; bt[b] = $2; bm[b] = $3; bp[b] = $4 }
    $1 == "basec" { c++; ct[c] = $2; cm[c] = $3 }
    $1 == "drovel" { d++; dt[d] = $2; dm[d] = $3; dp[d] = $4 }
    END {
      printf "rounds: %d, interleaved; against the minimal program under C.UTF-8\n", n
      ratios("time", dt, bt, " (goal: at most 1.05)")
      ratios("RSS", dm, bm, " (goal: at most 1.1)")
      ratios("PSS", dp, bp, "")
      ratios("time/C", dt, ct, " (against the minimal program under C, for comparison)")
      printf "minimal Motif program, C.UTF-8: median %.1f ms to the note mapped, %d KiB RSS, %d KiB PSS\n", median(bt, n) * 1000, median(bm, n), median(bp, n)
      printf "minimal Motif program, C:       median %.1f ms to the note mapped, %d KiB RSS\n", median(ct, n) * 1000, median(cm, n)
      printf "drovel:                         median %.1f ms to the note mapped, %d KiB RSS, %d KiB PSS\n", median(dt, n) * 1000, median(dm, n), median(dp, n)
    }'
done
