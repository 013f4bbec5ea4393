#!/usr/bin/env bash
# Speed of the JSON API on a large workshop (bench/seed.cpp: 3 shops, 50 000 clients, 200 000 repairs), in one run
# against one server, each figure the median of one request at a time (wrk -c1) and the server's processor time per
# request:
#   - GET /api/health, the reference measured the same minute;
#   - GET /api/repairs?limit=100 as the owner (every shop, 100 RepairOut);
#   - GET /api/clients?limit=100 as the owner (100 ClientOut) and as a shop's technician (100 ClientOutMasked);
#   - GET /api/openapi.json (the description, made once at start-up);
#   - POST /api/repairs, a committed repair intake with its reference, history row and JSON answer.
#
#   bench/api.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10).
# Aims: the repair list under 15 ms, the client list under 10 ms, an intake under 20 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server api
OWNER=$(session_header "$(sign_in admin)")
TECHNICIAN=$(session_header "$(sign_in tech1)")
count() { curl -fs -H "$1" "$BASE$2" | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'; }
REPAIRS=$(count "$OWNER" "/api/repairs?limit=100")
CLIENTS=$(count "$OWNER" "/api/clients?limit=100")
MASKED=$(count "$TECHNICIAN" "/api/clients?limit=100")
[ "$REPAIRS" -eq 100 ] && [ "$CLIENTS" -eq 100 ] && [ "$MASKED" -eq 100 ] ||
  { echo "the lists answer $REPAIRS repairs, $CLIENTS and $MASKED clients, not 100 each" >&2; exit 1; }

# Every intake is for the same active client, in the client's shop.
read -r CLIENT SHOP <<<"$(sqlite3 -separator ' ' "$DATA/data/orva.db" \
  "SELECT id, IFNULL(boutique_id, 'null') FROM clients WHERE actif = 1 ORDER BY id LIMIT 1")"
INTAKE_SCRIPT="$DATA/intake.lua"
cat >"$INTAKE_SCRIPT" <<LUA
wrk.method = "POST"
wrk.body = '{"client_id": $CLIENT, "boutique_id": $SHOP, "device_brand": "Tecno", "device_model": "Spark 10", "problem_desc": "Ne charge plus", "estimated_cost": 15000}'
wrk.headers["Content-Type"] = "application/json"
LUA
repairs_now() { sqlite3 "$DATA/data/orva.db" "SELECT COUNT(*) FROM repairs"; }

read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r REPAIR_LIST REPAIR_LIST_CPU <<<"$(wrk_median "$BASE/api/repairs?limit=100" -H "$OWNER")"
read -r CLIENT_LIST CLIENT_LIST_CPU <<<"$(wrk_median "$BASE/api/clients?limit=100" -H "$OWNER")"
read -r MASKED_LIST MASKED_LIST_CPU <<<"$(wrk_median "$BASE/api/clients?limit=100" -H "$TECHNICIAN")"
read -r DOCUMENT DOCUMENT_CPU <<<"$(wrk_median "$BASE/api/openapi.json" -H "$OWNER")"
BEFORE=$(repairs_now)
read -r INTAKE INTAKE_CPU <<<"$(wrk_median "$BASE/api/repairs" -H "$OWNER" -s "$INTAKE_SCRIPT")"
CREATED=$(($(repairs_now) - BEFORE))

line "GET /api/health" "$HEALTH" "$HEALTH_CPU" "(reference)"
line "GET /api/repairs?limit=100 (owner)" "$REPAIR_LIST" "$REPAIR_LIST_CPU" "(aim: under 15 ms)"
line "GET /api/clients?limit=100 (owner)" "$CLIENT_LIST" "$CLIENT_LIST_CPU" "(aim: under 10 ms)"
line "GET /api/clients?limit=100 (technician)" "$MASKED_LIST" "$MASKED_LIST_CPU" "masked (aim: under 10 ms)"
line "GET /api/openapi.json" "$DOCUMENT" "$DOCUMENT_CPU" "$(curl -fs -H "$OWNER" "$BASE/api/openapi.json" | wc -c) bytes"
line "POST /api/repairs" "$INTAKE" "$INTAKE_CPU" "$CREATED repairs taken in (aim: under 20 ms)"
echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {printf "%.1f MB", $2 / 1024}' "/proc/$SERVER_PID/status")"
