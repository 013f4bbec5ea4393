#!/usr/bin/env bash
# The customers' side on a large workshop (bench/seed.cpp: 50 000 clients, 200 000 repairs and their history), in
# one run against one server, each figure the median of one request at a time (wrk -c1) and the server's processor
# time per request, against /api/health measured the same minute:
#   - GET /r/{token}: the tracking page of the repair with the longest history;
#   - GET /r/{token} with a token of 31 characters: the "not found" page, answered without a query;
#   - GET /api/agent/suivi?telephone=...: the WhatsApp assistant's lookup of that repair's client, and of a number
#     that nobody has (both compare every client's number with the caller's), beside the sqlite3 tool running the
#     same scan of the clients on the same file;
#   - the bytes a phone downloads for the tracking page: the page and its stylesheet, and the staff's stylesheet
#     that it does without.
#
#   bench/portal.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10).
# Aims: the tracking page under 5 ms, the assistant's lookup under 10 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }
AGENT_TOKEN=bench-agent-token
export ORVA_AGENT_TOKEN=$AGENT_TOKEN

start_seeded_server portal
DB="$DATA/data/orva.db"
ADMIN=$(session_header "$(sign_in admin)")
REPAIR=$(sqlite3 "$DB" "SELECT repair_id FROM repair_history GROUP BY repair_id ORDER BY COUNT(*) DESC LIMIT 1")
curl -fs -o /dev/null -H "$ADMIN" "$BASE/repairs/$REPAIR"  # the repair's page gives it its token
TOKEN=$(sqlite3 "$DB" "SELECT portal_token FROM repairs WHERE id = $REPAIR")
STEPS=$(curl -fs "$BASE/r/$TOKEN" | sed -n '/class="portal-history"/,/<\/ol>/p' | grep -o '<li>' | wc -l)
PHONE=$(sqlite3 "$DB" "SELECT c.phone FROM clients AS c JOIN repairs AS r ON r.client_id = c.id WHERE r.id = $REPAIR")
QUERY_PHONE=${PHONE// /%20}
AGENT="X-ORVA-Agent-Token: $AGENT_TOKEN"
REPAIRS_SEEN=$(curl -fs -H "$AGENT" "$BASE/api/agent/suivi?telephone=$QUERY_PHONE" | grep -o '"reference"' | wc -l)

read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r PAGE PAGE_CPU <<<"$(wrk_median "$BASE/r/$TOKEN")"
read -r MISSING MISSING_CPU <<<"$(wrk_median "$BASE/r/${TOKEN:0:31}")"
read -r KNOWN KNOWN_CPU <<<"$(wrk_median "$BASE/api/agent/suivi?telephone=$QUERY_PHONE" -H "$AGENT")"
read -r STRANGER STRANGER_CPU <<<"$(wrk_median "$BASE/api/agent/suivi?telephone=0100000001" -H "$AGENT")"

# The door's scan of the clients, run by the sqlite3 tool 20 times on the same file: the median of its timer.
DIGITS=$(tr -cd '0-9' <<<"$PHONE")
SCAN="SELECT id, phone, prenom, nom FROM clients WHERE phone LIKE '$(sed 's/./%&/g' <<<"${DIGITS: -8}")%' ORDER BY id;"
SQLITE=$( (echo ".timer on"; for _ in $(seq 1 20); do echo "$SCAN"; done) | sqlite3 "$DB" | awk '/^Run Time/ {print $4 * 1000}' |
  sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')

line "GET /api/health" "$HEALTH" "$HEALTH_CPU" "(reference)"
line "GET /r/{token} (tracking page)" "$PAGE" "$PAGE_CPU" "$STEPS steps shown (aim: under 5 ms)"
line "GET /r/{31 characters} (not found)" "$MISSING" "$MISSING_CPU" "no query"
line "GET /api/agent/suivi (a client's number)" "$KNOWN" "$KNOWN_CPU" "$REPAIRS_SEEN repairs (aim: under 10 ms)"
line "GET /api/agent/suivi (nobody's number)" "$STRANGER" "$STRANGER_CPU" "(aim: under 10 ms)"
awk -v sqlite="$SQLITE" -v known="$KNOWN" 'BEGIN {
  printf "%-44s %8.2f ms median                      the door: %.1f × the scan alone\n", "sqlite3: the clients scan", sqlite, known / sqlite }'
PAGE_BYTES=$(curl -fs "$BASE/r/$TOKEN" | wc -c)
PORTAL_CSS=$(curl -fs "$BASE/static/portal.css" | wc -c)
STAFF_CSS=$(curl -fs "$BASE/static/orva.css" | wc -c)
PAGE_GZIP=$(curl -fs "$BASE/r/$TOKEN" | gzip -9 | wc -c)
CSS_GZIP=$(curl -fs "$BASE/static/portal.css" | gzip -9 | wc -c)
echo "a phone downloads $((PAGE_BYTES + PORTAL_CSS)) bytes ($((PAGE_GZIP + CSS_GZIP)) gzipped): the page" \
  "$PAGE_BYTES, its stylesheet $PORTAL_CSS (the staff's stylesheet, not loaded: $STAFF_CSS), no script"
