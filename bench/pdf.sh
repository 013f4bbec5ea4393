#!/usr/bin/env bash
# Speed of the A4 invoice (20 component rows and a logo, goal under 30 ms) and of the repair intake sheet (goal
# under 30 ms), built in process by bench/pdf.cpp from a RelWithDebInfo build in build/, with the product logo as
# the shop's logo.
#
#   bench/pdf.sh [RUNS]     (default 15)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target orva-bench-pdf >/dev/null
"$BUILD/orva-bench-pdf" "$ROOT/web/static/img/orva_logo_full.png" "${1:-15}"
