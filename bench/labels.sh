#!/usr/bin/env bash
# Speed of the QR label sheet (320 labels, goal under 300 ms) and of the thermal stickers, built in process by
# bench/labels.cpp from a RelWithDebInfo build in build/.
#
#   bench/labels.sh [RUNS]     (default 15)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target orva-bench-labels >/dev/null
"$BUILD/orva-bench-labels" "${1:-15}"
