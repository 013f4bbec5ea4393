#!/usr/bin/env bash
# Writes that keep flowing while sign-ins with wrong passwords loop. Client creations (POST /clients/new, one at a
# time) are counted for BENCH_SECONDS alone, then again while SIGNIN_LOOPS anonymous clients post sign-ins with
# unknown names without pause (each one a bcrypt check and a journal entry). Prints creations per second, the
# slowest creation, the answers that were not redirects, and the sign-in attempts per second.
#   bench/signin_contention.sh   (uses build/orva; build it first with scripts/build build -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# Environment: ORVA_BINARY (default build/orva), BENCH_PORT (default 18766), BENCH_SECONDS (default 10),
# SIGNIN_LOOPS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${ORVA_BINARY:-build/orva}
port=${BENCH_PORT:-18766}
seconds=${BENCH_SECONDS:-10}
loops=${SIGNIN_LOOPS:-2}
password=bench-Admin-2024
[[ -x $binary ]] || { echo "missing $binary: scripts/build build -DCMAKE_BUILD_TYPE=RelWithDebInfo" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
loop_pids=()
cleanup() {
    for pid in "${loop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

base=http://127.0.0.1:$port
mkdir -p "$work/data"
ORVA_DATA_DIR="$work/data" ORVA_ADMIN_PASSWORD=$password "$binary" --port "$port" 2>"$work/server.log" >/dev/null &
server_pid=$!
until curl -fsS -o /dev/null "$base/api/health" 2>/dev/null; do
    kill -0 "$server_pid" 2>/dev/null || { echo "the server stopped:" >&2; cat "$work/server.log" >&2; exit 1; }
    sleep 0.05
done
curl -sS -o /dev/null -c "$work/cookies" -d "username=kadrix&password=$password" "$base/login"

# create_clients LABEL: creates clients one after the other for the bench's duration and prints the figures.
create_clients() {
    local label=$1 record=$work/creations.txt end
    : >"$record"
    end=$(( $(date +%s) + seconds ))
    while (( $(date +%s) < end )); do
        curl -sS -o /dev/null --max-time 30 -b "$work/cookies" -w '%{http_code} %{time_total}\n' \
            -d 'nom=Banc&phone=0700000000' "$base/clients/new" >>"$record" || echo "000 30" >>"$record"
    done
    awk -v label="$label" -v seconds="$seconds" '
        $1 == 303 { done++ } $1 != 303 { failed++ } $2 > slowest { slowest = $2 }
        END { printf "%-34s %7.1f creations/s   slowest %6.3f s   not redirected: %d\n",
              label, done / seconds, slowest, failed }' "$record"
}

create_clients "creations alone"

for ((i = 0; i < loops; i++)); do
    ( while :; do
        curl -sS -o /dev/null --max-time 30 -w '%{http_code}\n' -d "username=inconnu$i&password=mauvais" \
            "$base/login" || echo 000
      done >"$work/signins_$i.txt" 2>/dev/null ) &
    loop_pids+=($!)
done
create_clients "creations during $loops sign-in loops"
for pid in "${loop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
loop_pids=()
cat "$work"/signins_*.txt | awk -v seconds="$seconds" '
    { count[$1]++; total++ }
    END { printf "sign-in attempts: %.1f/s (", total / seconds; sep = ""
          for (status in count) { printf "%s%s: %d", sep, status, count[status]; sep = ", " } print ")" }'
