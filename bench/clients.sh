#!/usr/bin/env bash
# Speed of the client pages on a large workshop: median and 95th percentile of
#   GET /clients                     (200 rows with their statistics)
#   GET /clients/list?search=…       (the live-search fragment)
#   GET /clients/picker?q=…          (the JSON picker of the repair and sale forms)
# Builds RelWithDebInfo in build/, seeds a temporary data directory with bench/seed.cpp (50 000 clients,
# 200 000 repairs), starts build/orva on a free loopback port, signs in and times repeated requests with curl.
#
#   bench/clients.sh [REQUESTS_PER_MEASURE]     (default 200)
# Goals on the reference machine: /clients under 60 ms, the picker under 15 ms (medians).
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
REQUESTS=${1:-200}
WARMUP=40

start_seeded_server clients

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
