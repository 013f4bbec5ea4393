#!/usr/bin/env bash
# Speed of the client pages on a large workshop: median and 95th percentile of
#   GET /clients                     (200 rows with their statistics)
#   GET /clients/list?search=…       (the live-search fragment)
#   GET /clients/picker?q=…          (the JSON picker of the repair and sale forms)
# Builds RelWithDebInfo in build/, seeds a temporary data directory with bench/seed.cpp (50 000 clients,
# 60 000 repairs), starts build/orva on a free loopback port, signs in and times repeated requests with curl.
#
#   bench/clients.sh [REQUESTS_PER_MEASURE]     (default 200)
# Goals on the reference machine: /clients under 60 ms, the picker under 15 ms (medians).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}
REQUESTS=${1:-200}
WARMUP=40
PASSWORD=${ORVA_SEED_PASSWORD:-orva-bench-2024}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target orva orva-seed web_assets >/dev/null

DATA=$(mktemp -d /tmp/orva-bench-clients.XXXXXX)
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$DATA"
}
trap cleanup EXIT

"$BUILD/orva-seed" "$DATA/data"

PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
BASE="http://127.0.0.1:$PORT"
ORVA_DATA_DIR="$DATA/data" "$BUILD/orva" --host 127.0.0.1 --port "$PORT" >"$DATA/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 100); do
  curl -fs -o /dev/null "$BASE/api/health" && break
  sleep 0.1
done

# Signs in as one of the seeded accounts; the cookie jar is the account's.
sign_in() {
  local jar="$DATA/$1.cookies"
  curl -fs -o /dev/null -c "$jar" --data-urlencode "username=$1" --data-urlencode "password=$PASSWORD" \
    "$BASE/login"
  grep -q orva_session "$jar" || { echo "sign-in of $1 failed" >&2; exit 1; }
  echo "$jar"
}

# measure LABEL JAR PATH: warm-up requests, then REQUESTS timed ones; prints the median and the 95th percentile.
measure() {
  local label=$1 jar=$2 path=$3 times="$DATA/times.txt"
  for _ in $(seq 1 "$WARMUP"); do curl -fs -o /dev/null -b "$jar" "$BASE$path"; done
  : >"$times"
  for _ in $(seq 1 "$REQUESTS"); do
    curl -fs -o /dev/null -b "$jar" -w '%{time_total}\n' "$BASE$path" >>"$times"
  done
  sort -n "$times" | awk -v label="$label" -v path="$path" '
    { t[NR] = $1 * 1000 }
    END {
      median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      p95 = t[int(NR * 0.95 + 0.999999)]
      printf "%-34s median %7.2f ms   p95 %7.2f ms   (%d requests)  %s\n", label, median, p95, NR, path
    }'
}

ADMIN=$(sign_in admin)
DESK=$(sign_in accueil)
TECH=$(sign_in tech1)
ROWS=$(curl -fs -b "$ADMIN" "$BASE/clients" | grep -c 'class="row-link"' || true)
echo "GET /clients lists $ROWS rows."
echo

measure "/clients (admin, all shops)" "$ADMIN" "/clients"
measure "/clients (front desk, one shop)" "$DESK" "/clients"
measure "/clients/list live search" "$ADMIN" "/clients/list?search=kou"
measure "/clients/list two words" "$ADMIN" "/clients/list?search=kon%2007"
measure "picker, name" "$ADMIN" "/clients/picker?q=kouassi"
measure "picker, two words" "$DESK" "/clients/picker?q=awa%2007"
measure "picker, no match (whole index)" "$ADMIN" "/clients/picker?q=zzzz"
measure "picker, most recent" "$DESK" "/clients/picker?q="
measure "picker, technician #number" "$TECH" "/clients/picker?q=%2312345"
