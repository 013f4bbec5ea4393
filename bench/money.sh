#!/usr/bin/env bash
# Money page speed on a large workshop (bench/seed.cpp: 3 shops, about 100 000 invoices, 300 000 payments, two
# years of closed cash sessions, one per shop per day, the first shop's yesterday a busy day of 400 payments, and
# today's sessions open), in one run against one server, each figure the median of one request at a time (wrk -c1)
# and the server's processor time per request:
#   - GET /api/health, the reference measured the same minute;
#   - GET /invoices as the owner (every shop) and as the front desk of one shop (200 rows, newest first);
#   - GET /payments as the owner and as the front desk (the last 30 days: up to 500 rows and the totals by method
#     over every payment of the period);
#   - GET /cash/sessions/{id} of the busy day (its summary: movements by kind and payments by method), and its Z
#     report (the summary and the day's 400 payments listed);
#   - GET /cash as the front desk (today's open session with its summary, the sessions of 30 days);
#   - POST /invoices/{id}/pay (a committed payment of 1 franc, with the invoice's new amounts, the session
#     attachment and the journal entry), going round 500 open invoices of the first shop.
# It also shows the plans of the two summary queries, which read their covering indexes only.
#
#   bench/money.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10).
# Aims: /invoices and /payments under 50 ms, the busy day's summary under 10 ms, a payment under 20 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server money
DB="$DATA/data/orva.db"
OWNER=$(session_header "$(sign_in admin)")
DESK=$(session_header "$(sign_in accueil)")
PAYMENTS=$(sqlite3 "$DB" "SELECT COUNT(*) FROM payments")
SESSIONS=$(sqlite3 "$DB" "SELECT COUNT(*) FROM cash_sessions")
read -r BUSY BUSY_PAYMENTS <<<"$(sqlite3 -separator ' ' "$DB" \
  "SELECT cash_session_id, COUNT(*) FROM payments WHERE cash_session_id IS NOT NULL GROUP BY cash_session_id
   ORDER BY COUNT(*) DESC LIMIT 1")"
ROWS=$(curl -fs -H "$OWNER" "$BASE/invoices" | grep -c 'class="row-link mono"' || true)
[ "$ROWS" -eq 200 ] || { echo "GET /invoices lists $ROWS rows, not 200" >&2; exit 1; }

# 500 open invoices of the first shop, each with room for the payments of the run.
INVOICES=$(sqlite3 "$DB" "SELECT i.id FROM invoices i JOIN repairs r ON r.id = i.repair_id
  WHERE r.boutique_id = (SELECT MIN(id) FROM boutiques) AND i.status IN ('unpaid', 'partial')
    AND i.total_amount - i.paid_amount >= 100 ORDER BY i.id DESC LIMIT 500" | paste -sd, -)
PAY_SCRIPT="$DATA/pay.lua"
cat >"$PAY_SCRIPT" <<LUA
-- One connection, one request at a time: each request pays 1 franc on the next invoice of the round.
local invoices = {$INVOICES}
local next = 0
request = function()
  local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
  for name, value in pairs(wrk.headers) do headers[name] = value end
  next = next % #invoices + 1
  return wrk.format("POST", "/invoices/" .. invoices[next] .. "/pay", headers, "amount=1&method=orange_money")
end
LUA

echo "Plans of the busy day's summary queries:"
sqlite3 "$DB" "EXPLAIN QUERY PLAN SELECT kind, SUM(amount), COUNT(*) FROM cash_movements WHERE session_id = $BUSY
  GROUP BY kind" | sed 's/^/  /'
sqlite3 "$DB" "EXPLAIN QUERY PLAN SELECT method, COUNT(*), SUM(amount), MIN(id) AS first_id FROM payments
  WHERE cash_session_id = $BUSY GROUP BY method ORDER BY first_id" | sed 's/^/  /'

count_payments() { sqlite3 "$DB" "SELECT COUNT(*) FROM payments"; }
read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r INV_ALL INV_ALL_CPU <<<"$(wrk_median "$BASE/invoices" -H "$OWNER")"
read -r INV_SHOP INV_SHOP_CPU <<<"$(wrk_median "$BASE/invoices" -H "$DESK")"
read -r PAY_ALL PAY_ALL_CPU <<<"$(wrk_median "$BASE/payments" -H "$OWNER")"
read -r PAY_SHOP PAY_SHOP_CPU <<<"$(wrk_median "$BASE/payments" -H "$DESK")"
read -r SESSION SESSION_CPU <<<"$(wrk_median "$BASE/cash/sessions/$BUSY" -H "$OWNER")"
read -r REPORT REPORT_CPU <<<"$(wrk_median "$BASE/cash/sessions/$BUSY/report" -H "$OWNER")"
read -r DRAWER DRAWER_CPU <<<"$(wrk_median "$BASE/cash" -H "$DESK")"
BEFORE=$(count_payments)
read -r PAY PAY_CPU <<<"$(wrk_median "$BASE/invoices" -H "$DESK" -s "$PAY_SCRIPT")"
PAID=$(($(count_payments) - BEFORE))
[ "$PAID" -gt 0 ] || { echo "no payment was recorded" >&2; exit 1; }

echo "$PAYMENTS payments, $SESSIONS cash sessions; busy day: session $BUSY with $BUSY_PAYMENTS payments"
line "GET /api/health" "$HEALTH" "$HEALTH_CPU" "(reference)"
line "GET /invoices (owner, 200 rows)" "$INV_ALL" "$INV_ALL_CPU" "(aim: under 50 ms)"
line "GET /invoices (one shop, 200 rows)" "$INV_SHOP" "$INV_SHOP_CPU" "(aim: under 50 ms)"
line "GET /payments (owner, 30 days)" "$PAY_ALL" "$PAY_ALL_CPU" "(aim: under 50 ms)"
line "GET /payments (one shop, 30 days)" "$PAY_SHOP" "$PAY_SHOP_CPU" "(aim: under 50 ms)"
line "GET /cash/sessions/{busy day}" "$SESSION" "$SESSION_CPU" "summary of $BUSY_PAYMENTS payments (aim: under 10 ms)"
line "GET /cash/sessions/{busy day}/report" "$REPORT" "$REPORT_CPU" "Z report listing them"
line "GET /cash (one shop)" "$DRAWER" "$DRAWER_CPU" ""
line "POST /invoices/{id}/pay" "$PAY" "$PAY_CPU" "$PAID payments (aim: under 20 ms)"
echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {printf "%.1f MB", $2 / 1024}' "/proc/$SERVER_PID/status")"
