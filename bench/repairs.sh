#!/usr/bin/env bash
# Repair page speed on a large workshop (bench/seed.cpp: 200 000 repairs with their history and parts, 50 000
# clients, 3 shops), in one run against one server, each figure the median of one request at a time (wrk -c1) and
# the server's processor time per request:
#   - GET /api/health, the reference measured the same minute;
#   - GET /repairs as the administrator (every shop, 200 rows with their clients and technicians);
#   - GET /repairs/list?search=... (HTMX fragment, a 3-letter search through reference, brand, model, serial): one
#     that fills the page ("sam", Samsung devices) and one found in a few references only (a reference typed from
#     a ticket), which has to look at every repair;
#   - GET /repairs/{id} (the repair page: history, parts, photos, technicians, components in stock);
#   - POST /repairs/{id}/status (a committed status change with its history row and journal entry, going back and
#     forth between "prêt" and "en_cours").
#
#   bench/repairs.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10), SEARCH (default "sam"), RARE_SEARCH
# (default "k2q").
# Aims: /repairs under 50 ms, the search fragment under 30 ms, the repair page under 15 ms, a status change under
# 20 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
SEARCH=${SEARCH:-sam}
RARE_SEARCH=${RARE_SEARCH:-k2q}
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server repairs
COOKIE=$(session_header "$(sign_in admin)")
ROWS=$(curl -fs -H "$COOKIE" "$BASE/repairs" | grep -c 'class="row-link mono"' || true)
[ "$ROWS" -eq 200 ] || { echo "GET /repairs lists $ROWS rows, not 200" >&2; exit 1; }
found() { curl -fs -H "$COOKIE" -H "HX-Request: true" "$BASE/repairs/list?search=$1" | grep -c 'class="row-link mono"' || true; }
FOUND=$(found "$SEARCH")
RARE_FOUND=$(found "$RARE_SEARCH")

# The newest repair ready for pickup: its status goes back and forth between "prêt" and "en_cours".
REPAIR=$(sqlite3 "$DATA/data/orva.db" "SELECT id FROM repairs WHERE status = 'prêt' ORDER BY id DESC LIMIT 1")
[ -n "$REPAIR" ] || { echo "no repair ready for pickup in the seeded workshop" >&2; exit 1; }
STATUS_SCRIPT="$DATA/status.lua"
cat >"$STATUS_SCRIPT" <<'LUA'
-- One connection, one request at a time: each request moves the repair to the other status, so every one is an
-- allowed transition that writes its history row and its journal entry.
local statuses = {"en_cours", "pr%C3%AAt"}
local next = 1
request = function()
  -- wrk.format takes these headers instead of wrk's own: the session cookie comes along explicitly.
  local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
  for name, value in pairs(wrk.headers) do headers[name] = value end
  local body = "status=" .. statuses[next]
  next = 3 - next
  return wrk.format("POST", nil, headers, body)
end
LUA

history_rows() { sqlite3 "$DATA/data/orva.db" "SELECT COUNT(*) FROM repair_history WHERE repair_id = $REPAIR"; }
read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r LIST LIST_CPU <<<"$(wrk_median "$BASE/repairs" -H "$COOKIE")"
read -r FRAGMENT FRAGMENT_CPU <<<"$(wrk_median "$BASE/repairs/list?search=$SEARCH" -H "$COOKIE" -H "HX-Request: true")"
read -r RARE RARE_CPU <<<"$(wrk_median "$BASE/repairs/list?search=$RARE_SEARCH" -H "$COOKIE" -H "HX-Request: true")"
read -r DETAIL DETAIL_CPU <<<"$(wrk_median "$BASE/repairs/$REPAIR" -H "$COOKIE")"
BEFORE=$(history_rows)
read -r STATUS STATUS_CPU <<<"$(wrk_median "$BASE/repairs/$REPAIR/status" -H "$COOKIE" -s "$STATUS_SCRIPT")"
CHANGES=$(($(history_rows) - BEFORE))

line "GET /api/health" "$HEALTH" "$HEALTH_CPU" "(reference)"
line "GET /repairs (200 rows)" "$LIST" "$LIST_CPU" "(aim: under 50 ms)"
line "GET /repairs/list?search=$SEARCH" "$FRAGMENT" "$FRAGMENT_CPU" "$FOUND rows (aim: under 30 ms)"
line "GET /repairs/list?search=$RARE_SEARCH" "$RARE" "$RARE_CPU" "$RARE_FOUND rows, every repair looked at"
line "GET /repairs/{id}" "$DETAIL" "$DETAIL_CPU" "(aim: under 15 ms)"
line "POST /repairs/{id}/status" "$STATUS" "$STATUS_CPU" "$CHANGES changes (aim: under 20 ms)"
echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {printf "%.1f MB", $2 / 1024}' "/proc/$SERVER_PID/status")"
