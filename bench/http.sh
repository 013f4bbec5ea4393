#!/usr/bin/env bash
# Start-up time, throughput, latency and memory of the server, on a fresh data directory:
#   bench/http.sh            (uses build/orva; build it first with scripts/build build -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# Environment: ORVA_BINARY (default build/orva), BENCH_PORT (default 18765), BENCH_SECONDS (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${ORVA_BINARY:-build/orva}
port=${BENCH_PORT:-18765}
seconds=${BENCH_SECONDS:-10}
[[ -x $binary ]] || { echo "missing $binary: scripts/build build -DCMAKE_BUILD_TYPE=RelWithDebInfo" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

data_dir=$(mktemp -d)
server_pid=
cleanup() {
    if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$data_dir"
}
trap cleanup EXIT

base=http://127.0.0.1:$port
# start_server DATA_DIR [VAR=VALUE...]: starts the server with that environment, waits for its first answer to
# /api/health and sets startup_ms to the time from process start to that answer.
start_server() {
    local dir=$1 started ready
    shift
    mkdir -p "$dir"
    started=$(date +%s%N)
    env ORVA_DATA_DIR="$dir" "$@" "$binary" --port "$port" 2>"$dir/server.log" >/dev/null &
    server_pid=$!
    until curl -fsS -o /dev/null "$base/api/health" 2>/dev/null; do
        kill -0 "$server_pid" 2>/dev/null || { echo "the server stopped:" >&2; cat "$dir/server.log" >&2; exit 1; }
        sleep 0.002
    done
    ready=$(date +%s%N)
    startup_ms=$(( (ready - started) / 1000000 ))
}

stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

# Without an account the first answer is the wizard's redirect: this is the start-up itself.
start_server "$data_dir/wizard"
echo "start-up to first /api/health answer, no account yet: $startup_ms ms (a redirect to the wizard)"
stop_server
# An administrator created at start-up closes the first-run wizard, which would otherwise redirect every path; its
# password is hashed first (bcrypt, cost 12), which takes most of this figure.
start_server "$data_dir/admin" ORVA_ADMIN_PASSWORD=bench-Admin-2024
echo "start-up to first healthy /api/health, administrator created: $startup_ms ms"

static_root=$(dirname "$binary")/web/static
if [[ -f $static_root/orva.css ]]; then
    static_file=orva.css
else
    static_file=$(cd "$static_root" && find . -type f | head -n 1 | sed 's|^\./||')
fi

# The server's CPU time so far (user and system), in clock ticks.
server_ticks() {
    awk '{print $14 + $15}' "/proc/$server_pid/stat"
}

# run_wrk LABEL URL [wrk options...]: prints one summary line from wrk's report: requests per second, 99th
# percentile latency, errors, and the server's CPU time per request (user and system), which other programs
# running on the machine disturb far less than the rate.
run_wrk() {
    local label=$1 url=$2 report ticks_before ticks_after
    shift 2
    ticks_before=$(server_ticks)
    report=$(wrk -t2 -c64 -d"${seconds}s" --latency "$@" "$url")
    ticks_after=$(server_ticks)
    local rps p99 socket_errors non_2xx requests cpu_us
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$report")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$report")
    socket_errors=$(awk -F'Socket errors: ' 'NF > 1 {print $2}' <<<"$report")
    non_2xx=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$report")
    requests=$(awk '/requests in/ {print $1}' <<<"$report")
    cpu_us=$(awk -v t="$((ticks_after - ticks_before))" -v hz="$(getconf CLK_TCK)" -v n="$requests" \
        'BEGIN {printf "%.1f", t / hz * 1e6 / n}')
    printf '%-28s %10s req/s   p99 %8s   CPU %6s us/request   errors: %s\n' "$label" "$rps" "$p99" "$cpu_us" \
        "${socket_errors:-none}${non_2xx:+, non-2xx: $non_2xx}"
}

run_wrk "GET /api/health" "$base/api/health"
if [[ -n $static_file ]]; then
    run_wrk "GET /static/$static_file" "$base/static/$static_file"
else
    echo "no static file to serve under $static_root"
fi
# A signed-in request: the session filter loads the account from the database before the route answers.
cookie=$(curl -fsS -o /dev/null -c - -H 'Content-Type: application/json' \
    -d '{"username":"kadrix","password":"bench-Admin-2024"}' "$base/api/auth/login" | awk '$6 == "orva_session" {print $7}')
run_wrk "GET /api/auth/me (signed in)" "$base/api/auth/me" -H "Cookie: orva_session=$cookie"

echo "peak RSS (VmHWM): $(awk '/^VmHWM:/ {print $2, $3}' "/proc/$server_pid/status")"
kill -TERM "$server_pid"
wait "$server_pid" && echo "stopped cleanly on SIGTERM" || echo "exit status $? on SIGTERM"
server_pid=
