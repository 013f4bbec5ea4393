#!/usr/bin/env bash
# Speed of the local fault matcher: builds RelWithDebInfo in build/ and runs bench/diagnostics.cpp, which prints the
# median, 95th percentile and maximum of a search over 20 000 faults of one domain, against reading the same rows
# from SQLite in the same run.
#
#   bench/diagnostics.sh [FAULTS] [QUERIES]     (defaults 20000 300)
# Goal: a search under 50 ms.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target orva-bench-diagnostics >/dev/null
"$BUILD/orva-bench-diagnostics" "${1:-20000}" "${2:-300}"
