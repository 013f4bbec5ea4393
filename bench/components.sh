#!/usr/bin/env bash
# Speed of the component and stock pages on a large workshop: median and 95th percentile of
#   GET /api/health                        (the reference: the cheapest answer the server gives, same run)
#   GET /components                        (500 rows by name, with the stock value of the administrator)
#   GET /components?only_low_stock=true    (the low-stock filter)
#   GET /components?search=…               (one pattern on reference, name and category)
#   GET /stock                             (the last 30 days, 500 movements with component, author and repair)
#   GET /stock?component_id=…&days=365     (one component's year)
#   GET /components/labels.pdf?ids=…       (a 10-page sheet: 320 labels of 320 components)
# Builds RelWithDebInfo in build/, seeds a temporary data directory with bench/seed.cpp (2 000 components,
# 20 000 movements beside the clients and repairs), starts build/orva on a free loopback port, signs in as the
# administrator and times repeated requests with curl.
#
#   bench/components.sh [REQUESTS_PER_MEASURE]     (default 100)
# Goals: the list pages under 30 ms, the 320-label PDF under 300 ms (medians).
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
REQUESTS=${1:-100}
WARMUP=10

start_seeded_server components
JAR=$(sign_in admin)

TICKS_PER_SECOND=$(getconf CLK_TCK)

# measure LABEL PATH: warm-up requests, then REQUESTS timed ones; prints the median and the 95th percentile of the
# wall-clock time, the server's processor time per request, and the median's ratio to the reference (REFERENCE,
# the median of /api/health, once measured). Keeps the median in MEDIAN.
MEDIAN=0
REFERENCE=
measure() {
  local label=$1 path=$2 times="$DATA/times.txt" line start_ticks end_ticks
  for _ in $(seq 1 "$WARMUP"); do curl -fs -o /dev/null -b "$JAR" "$BASE$path"; done
  : >"$times"
  start_ticks=$(server_ticks)
  for _ in $(seq 1 "$REQUESTS"); do
    curl -fs -o /dev/null -b "$JAR" -w '%{time_total}\n' "$BASE$path" >>"$times"
  done
  end_ticks=$(server_ticks)
  line=$(sort -n "$times" | awk -v label="$label" -v ticks=$((end_ticks - start_ticks)) -v hz="$TICKS_PER_SECOND" '
    { t[NR] = $1 * 1000 }
    END {
      median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      p95 = t[int(NR * 0.95 + 0.999999)]
      printf "%.3f %-40s median %8.2f ms   p95 %8.2f ms   server cpu %7.2f ms/request", median, label, median, p95,
        ticks * 1000 / hz / NR
    }')
  MEDIAN=${line%% *}
  if [ -n "$REFERENCE" ]; then
    echo "${line#* }   median x$(awk -v m="$MEDIAN" -v r="$REFERENCE" 'BEGIN { printf "%.1f", m / r }') /api/health"
  else
    echo "${line#* }"
  fi
}

ROWS=$(curl -fs -b "$JAR" "$BASE/components" | grep -c 'class="row-link mono"' || true)
MOVEMENTS=$(curl -fs -b "$JAR" "$BASE/stock" | grep -c '<tr>' || true)
IDS=$(seq -s, 1 320)
PAGES=$(curl -fs -b "$JAR" "$BASE/components/labels.pdf?ids=$IDS" | pdfinfo - | awk '/^Pages:/ {print $2}')
echo "GET /components lists $ROWS rows, GET /stock $((MOVEMENTS - 1)) movements, the label sheet has $PAGES pages."
echo

measure "/api/health (reference)" "/api/health"
REFERENCE=$MEDIAN
measure "/components (500 rows, stock value)" "/components"
measure "/components low stock" "/components?only_low_stock=true"
measure "/components search" "/components?search=batterie"
measure "/stock (30 days, 500 movements)" "/stock"
measure "/stock one component, 365 days" "/stock?component_id=42&days=365"
measure "labels.pdf 320 labels (10 pages)" "/components/labels.pdf?ids=$IDS"
echo
echo "Goals: list pages under 30 ms, the 320-label PDF under 300 ms (medians)."
