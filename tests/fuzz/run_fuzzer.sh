#!/bin/sh
# Runs a fuzz target for a bounded time: first over its regression cases
# (inputs that once failed), then from its checked-in corpus, writing new
# inputs only to a scratch directory.
#   run_fuzzer.sh FUZZER CORPUS_DIR REGRESSION_DIR SECONDS [OPTIONS...]
set -eu
fuzzer=$1 corpus=$2 regressions=$3 seconds=$4
shift 4
for case in "$regressions"/*; do
  [ -f "$case" ] && "$fuzzer" "$@" "$case"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/" "$@" "$scratch" "$corpus"
