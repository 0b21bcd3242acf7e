#!/usr/bin/env bash
# Round trip of QelHelpMsg to a running server against bare Xlib doing the
# same selection lookup, property write and sync, on a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
# On a private X server of its own (tests/xvfb.py).
[ -n "${DROVEL_BENCH_XVFB:-}" ] || DROVEL_BENCH_XVFB=1 exec python3 tests/xvfb.py -- bash "bench/$(basename "$0")" "$@"
build/bin/bench-help-roundtrip "${REQUESTS:-5000}"
