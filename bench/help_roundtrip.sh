#!/usr/bin/env bash
# Round trip of QelHelpMsg to a running server against bare Xlib doing the
# same selection lookup, property write and sync, on a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/xvfb.sh
start_xvfb
build/bin/bench-help-roundtrip "${REQUESTS:-5000}"
