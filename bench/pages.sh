#!/usr/bin/env bash
# Page speed on a large workshop, in one run against one server:
#   - requests/s of GET /api/health and of GET /clients (admin, 200 rows with their statistics) with wrk -c8,
#     and their ratio (the page against the cheapest answer the server gives, measured the same minute);
#   - the median of a single GET /clients (one connection, one request at a time);
#   - requests/s of POST /clients/new (a client created through the page, each one a committed write);
#   - the server's peak resident memory (VmHWM) at the end.
# Seeds a temporary data directory with bench/seed.cpp (50 000 clients, 200 000 repairs) on the disk of the
# build folder (a tmpfs would hide the cost of the writes' syncs), starts build/orva on a free loopback port.
#
#   bench/pages.sh                 (builds RelWithDebInfo in build/ first)
# Environment: ORVA_BUILD_DIR (default build), BENCH_SECONDS (default 10), PERF_RECORD=FILE to record a CPU
# profile of the server (perf record -e cpu-clock -g) while wrk runs GET /clients.
# Aims: /clients at least 1/30 of /api/health, a single /clients under 4 ms (median), peak RSS under 80 MB.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
SECONDS_PER_RUN=${BENCH_SECONDS:-10}
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server pages
COOKIE=$(session_header "$(sign_in admin)")
ROWS=$(curl -fs -H "$COOKIE" "$BASE/clients" | grep -c 'class="row-link"' || true)
[ "$ROWS" -eq 200 ] || { echo "GET /clients lists $ROWS rows, not 200" >&2; exit 1; }

# requests_per_second CONNECTIONS URL [wrk options...]: wrk's requests/s after a short warm-up; stops the run when
# an answer was an error (a figure of refusals would mean nothing).
requests_per_second() {
  local connections=$1 url=$2 report
  shift 2
  wrk -t2 -c"$connections" -d2s --timeout 10s -H "$COOKIE" "$@" "$url" >/dev/null
  report=$(wrk -t2 -c"$connections" -d"${SECONDS_PER_RUN}s" --timeout 10s -H "$COOKIE" "$@" "$url")
  if grep -q -e "Non-2xx or 3xx responses" -e "Socket errors" <<<"$report"; then
    echo "errors while measuring $url:" >&2
    echo "$report" >&2
    exit 1
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$report"
}

HEALTH=$(requests_per_second 8 "$BASE/api/health")
if [ -n "${PERF_RECORD:-}" ]; then
  perf record -e cpu-clock -g -o "$PERF_RECORD" -p "$SERVER_PID" -- sleep "$SECONDS_PER_RUN" >/dev/null 2>&1 &
  PERF_PID=$!
fi
CLIENTS=$(requests_per_second 8 "$BASE/clients")
[ -z "${PERF_PID:-}" ] || wait "$PERF_PID"
read -r MEDIAN _ <<<"$(wrk_median "$BASE/clients" -H "$COOKIE")"

POST_SCRIPT="$DATA/post_client.lua"
cat >"$POST_SCRIPT" <<'LUA'
wrk.method = "POST"
wrk.body = "nom=Banc&prenom=Essai&phone=0700000000&ville=Abidjan"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
CREATIONS=$(requests_per_second 8 "$BASE/clients/new" -s "$POST_SCRIPT")

printf 'GET /api/health          %10s requests/s (wrk -c8)\n' "$HEALTH"
printf 'GET /clients (200 rows)  %10s requests/s (wrk -c8)\n' "$CLIENTS"
awk -v h="$HEALTH" -v c="$CLIENTS" 'BEGIN { printf "ratio /api/health : /clients = %.1f : 1 (aim: at most 30)\n", h / c }'
printf 'GET /clients alone       %10s ms median (aim: under 4 ms)\n' "$MEDIAN"
printf 'POST /clients/new        %10s requests/s (wrk -c8, one committed client each)\n' "$CREATIONS"
echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {printf "%.1f MB", $2 / 1024}' "/proc/$SERVER_PID/status") (aim: under 80 MB)"
