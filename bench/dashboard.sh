#!/usr/bin/env bash
# Dashboard and search palette speed on a large workshop (bench/seed.cpp: 3 shops, 50 000 clients, 200 000 repairs,
# their invoices, 300 000 payments, 2 000 components), in one run against one server, each figure the median of one
# request at a time (wrk -c1) and the server's processor time per request:
#   - GET /api/health, the reference measured the same minute;
#   - GET /dashboard as the owner (an administrator of no shop: the whole installation, one row per shop, the
#     technicians' table), with the 30-day and the 90-day technician period;
#   - GET /dashboard as a shop's secretary and as a shop's technician (that shop's figures);
#   - GET /search?q=... (the palette's fragment) as the owner and as a shop's cashier: a 3-letter text that fills
#     every entity's five rows ("kon", clients Koné and Konan: the listings are walked in their order), and one
#     found in a few rows only ("zqx": read from the text indexes, where a walk would look at every row).
#
#   bench/dashboard.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10), SEARCH (default "kon"), RARE_SEARCH
# (default "zqx").
# Aims: /dashboard under 80 ms for the owner and under 40 ms for a shop's staff, /search under 30 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
SEARCH=${SEARCH:-kon}
RARE_SEARCH=${RARE_SEARCH:-zqx}
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server dashboard
OWNER=$(session_header "$(sign_in admin)")
SECRETARY=$(session_header "$(sign_in accueil)")
TECHNICIAN=$(session_header "$(sign_in tech1)")
CASHIER=$(session_header "$(sign_in caisse1)")
SHOP_ROWS=$(curl -fs -H "$OWNER" "$BASE/dashboard" | sed -n '/id="shops-title"/,/<\/section>/p' | grep -c '<th scope="row">' || true)
[ "$SHOP_ROWS" -eq 4 ] || { echo "the owner's dashboard shows $SHOP_ROWS shop rows and total, not 3 and 1" >&2; exit 1; }
hits() { curl -fs -H "$1" -H "HX-Request: true" "$BASE/search?q=$2" | grep -c 'class="palette-hit"' || true; }
FOUND=$(hits "$OWNER" "$SEARCH")
RARE_FOUND=$(hits "$OWNER" "$RARE_SEARCH")
CASHIER_FOUND=$(hits "$CASHIER" "$SEARCH")

read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r OWNER_PAGE OWNER_CPU <<<"$(wrk_median "$BASE/dashboard" -H "$OWNER")"
read -r OWNER_90 OWNER_90_CPU <<<"$(wrk_median "$BASE/dashboard?tech_days=90" -H "$OWNER")"
read -r SHOP_PAGE SHOP_CPU <<<"$(wrk_median "$BASE/dashboard" -H "$SECRETARY")"
read -r TECH_PAGE TECH_CPU <<<"$(wrk_median "$BASE/dashboard" -H "$TECHNICIAN")"
read -r FOUND_MS FOUND_CPU <<<"$(wrk_median "$BASE/search?q=$SEARCH" -H "$OWNER" -H "HX-Request: true")"
read -r RARE_MS RARE_CPU <<<"$(wrk_median "$BASE/search?q=$RARE_SEARCH" -H "$OWNER" -H "HX-Request: true")"
read -r CASHIER_MS CASHIER_CPU <<<"$(wrk_median "$BASE/search?q=$SEARCH" -H "$CASHIER" -H "HX-Request: true")"
read -r CASHIER_RARE CASHIER_RARE_CPU <<<"$(wrk_median "$BASE/search?q=$RARE_SEARCH" -H "$CASHIER" -H "HX-Request: true")"

# line LABEL MEDIAN CPU NOTE: the median, the server's processor time per request, and the median's ratio to
# the reference's.
line() {
  awk -v label="$1" -v median="$2" -v cpu="$3" -v note="$4" -v health="$HEALTH" 'BEGIN {
    printf "%-42s %8.2f ms median  %7.3f ms CPU  %5.0f × /api/health  %s\n", label, median, cpu, median / health, note }'
}
line "GET /api/health" "$HEALTH" "$HEALTH_CPU" "(reference)"
line "GET /dashboard (owner, 30 days)" "$OWNER_PAGE" "$OWNER_CPU" "(aim: under 80 ms)"
line "GET /dashboard?tech_days=90 (owner)" "$OWNER_90" "$OWNER_90_CPU" "(aim: under 80 ms)"
line "GET /dashboard (a shop's secretary)" "$SHOP_PAGE" "$SHOP_CPU" "(aim: under 40 ms)"
line "GET /dashboard (a shop's technician)" "$TECH_PAGE" "$TECH_CPU" "(aim: under 40 ms)"
line "GET /search?q=$SEARCH (owner)" "$FOUND_MS" "$FOUND_CPU" "$FOUND hits (aim: under 30 ms)"
line "GET /search?q=$RARE_SEARCH (owner)" "$RARE_MS" "$RARE_CPU" "$RARE_FOUND hits, from the text indexes (aim: under 30 ms)"
line "GET /search?q=$SEARCH (a shop's cashier)" "$CASHIER_MS" "$CASHIER_CPU" "$CASHIER_FOUND hits (aim: under 30 ms)"
line "GET /search?q=$RARE_SEARCH (a shop's cashier)" "$CASHIER_RARE" "$CASHIER_RARE_CPU" "from the text indexes"
echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {printf "%.1f MB", $2 / 1024}' "/proc/$SERVER_PID/status")"
