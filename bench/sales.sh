#!/usr/bin/env bash
# Counter-sale speed on a large workshop (bench/seed.cpp: 3 shops, 2 000 components, 150 000 counter sales of
# about three lines each with their payments, over two years of cash sessions, today's sessions open), in one run
# against one server, each figure the median of one request at a time (wrk -c1) and the server's processor time
# per request:
#   - GET /api/health, the reference measured the same minute;
#   - GET /api/sales/components/search: a word typed at the counter ("ecran", about a tenth of the catalogue
#     matches), a single letter (most of it matches), and a scanned barcode (the exact match alone);
#   - GET /sales as the owner (every shop) and as the front desk of one shop (30 days, today's figures, the open
#     session);
#   - GET /sales/{id}, and GET /sales/lookup of a reference typed in lower case (answered by a redirect);
#   - POST /sales/new: a 5-line cart paid at once in cash (a committed sale: five conditional stock decrements with
#     their movements, the lines, the payment in the open session and the journal entries).
#
#   bench/sales.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10).
# Aims: the search under 10 ms, ringing up a 5-line sale with its payment under 30 ms, /sales under 40 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server sales
DB="$DATA/data/orva.db"
OWNER=$(session_header "$(sign_in admin)")
DESK=$(session_header "$(sign_in accueil)")
SALES=$(sqlite3 "$DB" "SELECT COUNT(*) FROM sales")
LINES=$(sqlite3 "$DB" "SELECT COUNT(*) FROM sale_lines")
COMPONENTS=$(sqlite3 "$DB" "SELECT COUNT(*) FROM components")
BARCODE=$(sqlite3 "$DB" "SELECT barcode FROM components WHERE actif = 1 ORDER BY id LIMIT 1")
read -r SALE REFERENCE <<<"$(sqlite3 -separator ' ' "$DB" "SELECT id, lower(reference) FROM sales
  WHERE boutique_id = (SELECT MIN(id) FROM boutiques) ORDER BY id DESC LIMIT 1")"
ROWS=$(curl -fs -H "$OWNER" "$BASE/sales" | grep -c 'class="row-link mono"' || true)
[ "$ROWS" -eq 200 ] || { echo "GET /sales lists $ROWS rows, not 200" >&2; exit 1; }
FOUND=$(curl -fs -o /dev/null -w '%{redirect_url}' -H "$DESK" "$BASE/sales/lookup?q=$REFERENCE")
[ "$FOUND" = "$BASE/sales/$SALE" ] || { echo "the lookup of $REFERENCE led to '$FOUND'" >&2; exit 1; }

# Five items of the catalogue with stock for every sale of the run.
ITEMS=$(sqlite3 "$DB" "SELECT id FROM components WHERE actif = 1 ORDER BY id LIMIT 5" | paste -sd, -)
sqlite3 "$DB" "UPDATE components SET quantity = 10000000 WHERE id IN ($ITEMS)"
CART=$(sqlite3 "$DB" "SELECT json_group_array(json_object('component_id', id, 'label', name,
  'unit_price', unit_price, 'quantity', 1)) FROM components WHERE id IN ($ITEMS)")
TOTAL=$(sqlite3 "$DB" "SELECT SUM(unit_price) FROM components WHERE id IN ($ITEMS)")
BODY=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.urlencode(
  {"lines_json": sys.argv[1], "pay_amount": sys.argv[2], "pay_method": "cash"}))' "$CART" "$TOTAL")
RING_SCRIPT="$DATA/ring.lua"
cat >"$RING_SCRIPT" <<LUA
-- One connection, one request at a time: each request rings up the same 5-line cart, paid at once in cash.
wrk.method = "POST"
wrk.body = "$BODY"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

echo "Plans of the component search and of the shop's sale list:"
sqlite3 "$DB" "EXPLAIN QUERY PLAN SELECT id FROM components WHERE actif = 1 AND (name LIKE '%ecran%' ESCAPE '\\'
  OR reference LIKE '%ecran%' ESCAPE '\\' OR barcode LIKE '%ecran%' ESCAPE '\\') ORDER BY quantity DESC, name, id
  LIMIT 20" | sed 's/^/  /'
sqlite3 "$DB" "EXPLAIN QUERY PLAN SELECT s.id FROM sales AS s LEFT JOIN clients AS c ON c.id = s.client_id
  WHERE s.created_at >= '2026-01-01' AND coalesce(s.boutique_id, c.boutique_id, 1) = 1
  ORDER BY s.created_at DESC, s.id DESC LIMIT 200" | sed 's/^/  /'

count_sales() { sqlite3 "$DB" "SELECT COUNT(*) FROM sales"; }
read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r WORD WORD_CPU <<<"$(wrk_median "$BASE/api/sales/components/search?q=ecran" -H "$DESK")"
read -r LETTER LETTER_CPU <<<"$(wrk_median "$BASE/api/sales/components/search?q=a" -H "$DESK")"
read -r SCAN SCAN_CPU <<<"$(wrk_median "$BASE/api/sales/components/search?q=$BARCODE" -H "$DESK")"
read -r LIST_ALL LIST_ALL_CPU <<<"$(wrk_median "$BASE/sales" -H "$OWNER")"
read -r LIST_SHOP LIST_SHOP_CPU <<<"$(wrk_median "$BASE/sales" -H "$DESK")"
read -r DETAIL DETAIL_CPU <<<"$(wrk_median "$BASE/sales/$SALE" -H "$DESK")"
read -r LOOKUP LOOKUP_CPU <<<"$(wrk_median "$BASE/sales/lookup?q=$REFERENCE" -H "$DESK")"
BEFORE=$(count_sales)
read -r RING RING_CPU <<<"$(wrk_median "$BASE/sales/new" -H "$DESK" -s "$RING_SCRIPT")"
RUNG=$(($(count_sales) - BEFORE))
[ "$RUNG" -gt 0 ] || { echo "no sale was rung up" >&2; exit 1; }
UNPAID=$(sqlite3 "$DB" "SELECT COUNT(*) FROM sales WHERE id > $BEFORE AND status != 'paid'")
[ "$UNPAID" -eq 0 ] || { echo "$UNPAID sales of the run are not paid" >&2; exit 1; }

echo "$SALES sales ($LINES lines), $COMPONENTS components"
line "GET /api/health" "$HEALTH" "$HEALTH_CPU" "(reference)"
line "GET /api/sales/components/search (word)" "$WORD" "$WORD_CPU" "(aim: under 10 ms)"
line "GET /api/sales/components/search (letter)" "$LETTER" "$LETTER_CPU" "(aim: under 10 ms)"
line "GET /api/sales/components/search (barcode)" "$SCAN" "$SCAN_CPU" "(aim: under 10 ms)"
line "GET /sales (owner, 200 rows)" "$LIST_ALL" "$LIST_ALL_CPU" "(aim: under 40 ms)"
line "GET /sales (one shop, 200 rows)" "$LIST_SHOP" "$LIST_SHOP_CPU" "(aim: under 40 ms)"
line "GET /sales/{id}" "$DETAIL" "$DETAIL_CPU" ""
line "GET /sales/lookup (lower case)" "$LOOKUP" "$LOOKUP_CPU" ""
line "POST /sales/new (5 lines, paid)" "$RING" "$RING_CPU" "$RUNG sales (aim: under 30 ms)"
echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {printf "%.1f MB", $2 / 1024}' "/proc/$SERVER_PID/status")"
