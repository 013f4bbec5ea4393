# Sourced by the page benchmarks: builds the server and the seeding tool (RelWithDebInfo, in ORVA_BUILD_DIR or
# build/), seeds a temporary data directory with bench/seed.cpp on the disk of the build folder (a tmpfs would hide
# the cost of the writes' syncs), starts the server on a free loopback port and signs seeded accounts in.
# After start_seeded_server: DATA (the temporary folder), BASE (the server's address) and SERVER_PID are set, and
# the server and the folder go when the script exits.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}
PASSWORD=${ORVA_SEED_PASSWORD:-orva-bench-2024}
DATA=
SERVER_PID=

stop_seeded_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  [ -z "$DATA" ] || rm -rf "$DATA"
}

# start_seeded_server NAME: builds, seeds "$BUILD/bench-NAME.XXXXXX/data", starts the server and waits for it.
start_seeded_server() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j2 --target orva orva-seed web_assets >/dev/null
  DATA=$(mktemp -d "$BUILD/bench-$1.XXXXXX")
  trap stop_seeded_server EXIT
  "$BUILD/orva-seed" "$DATA/data" >"$DATA/seed.log"
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  BASE="http://127.0.0.1:$port"
  ORVA_DATA_DIR="$DATA/data" "$BUILD/orva" --host 127.0.0.1 --port "$port" >"$DATA/server.log" 2>&1 &
  SERVER_PID=$!
  until curl -fs -o /dev/null "$BASE/api/health"; do
    kill -0 "$SERVER_PID" 2>/dev/null || { echo "the server stopped:" >&2; cat "$DATA/server.log" >&2; exit 1; }
    sleep 0.05
  done
}

# sign_in USERNAME: signs a seeded account in and prints the path of its cookie jar.
sign_in() {
  local jar="$DATA/$1.cookies"
  curl -fs -o /dev/null -c "$jar" --data-urlencode "username=$1" --data-urlencode "password=$PASSWORD" \
    "$BASE/login"
  grep -q orva_session "$jar" || { echo "sign-in of $1 failed" >&2; exit 1; }
  echo "$jar"
}

# session_header JAR: the Cookie header of a signed-in account, for wrk.
session_header() {
  echo "Cookie: orva_session=$(awk '$6 == "orva_session" {print $7}' "$1")"
}

# The server's processor time so far, in clock ticks: on a machine shared with other work, the processor time per
# request tells the cost of the answer itself, the wall-clock time what a user would wait.
server_ticks() { awk '{print $14 + $15}' "/proc/$SERVER_PID/stat"; }

# wrk_median URL [wrk options...]: one request at a time (wrk -c1, after a short warm-up); prints the median
# latency and the server's processor time per request, both in milliseconds. Stops the run when an answer was an
# error (a figure of refusals would mean nothing).
wrk_median() {
  local url=$1 report ticks
  shift
  wrk -t1 -c1 -d2s --timeout 10s "$@" "$url" >/dev/null
  ticks=$(server_ticks)
  report=$(wrk -t1 -c1 -d"${BENCH_SECONDS:-10}s" --timeout 10s --latency "$@" "$url")
  ticks=$(($(server_ticks) - ticks))
  if grep -q -e "Non-2xx or 3xx responses" -e "Socket errors" <<<"$report"; then
    echo "errors while measuring $url:" >&2
    echo "$report" >&2
    exit 1
  fi
  awk -v ticks="$ticks" -v hz="$(getconf CLK_TCK)" '
    $1 == "50%" { v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
                  if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000
                  median = v }
    / requests in / { requests = $1 }
    END { printf "%.2f %.3f\n", median, ticks * 1000 / hz / requests }' <<<"$report"
}

# line LABEL MEDIAN CPU NOTE: one figure of a page benchmark: the median, the server's processor time per request,
# and the median's ratio to the reference's (HEALTH: the median of /api/health measured in the same run).
line() {
  awk -v label="$1" -v median="$2" -v cpu="$3" -v note="$4" -v health="$HEALTH" 'BEGIN {
    printf "%-44s %8.2f ms median  %7.3f ms CPU  %5.0f × /api/health  %s\n", label, median, cpu, median / health, note }'
}
