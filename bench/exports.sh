#!/usr/bin/env bash
# Exports and the owner's summary on a large workshop (bench/seed.cpp: 200 000 repairs, 300 000 payments, 3 shops):
#   - GET /exports/repairs.csv and /exports/repairs.xlsx as the owner (every repair), each timed once with curl,
#     with the server's resident memory before and at its highest during the export (sampled every 20 ms);
#   - the same rows written by the sqlite3 command as CSV, the reference measured on the same machine in the same
#     run, and gzip of the CSV file;
#   - GET /api/patron/resume as the owner (every shop): median with wrk -c1 and the server's processor time, beside
#     GET /api/health.
#
#   bench/exports.sh                 (builds RelWithDebInfo in build/ first)
# Aims: the CSV under 2 s, the spreadsheet under 6 s, memory growing by less than 30 MB during either; the summary
# under 30 ms.
set -euo pipefail
source "$(dirname "$0")/workshop_server.sh"
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }

start_seeded_server exports
DB="$DATA/data/orva.db"
OWNER_JAR=$(sign_in admin)
OWNER=$(session_header "$OWNER_JAR")
REPAIRS=$(sqlite3 "$DB" "SELECT COUNT(*) FROM repairs")

calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }

# export_run FORMAT: seconds, rows (lines of a CSV), resident memory before and highest during, in MB.
export_run() {
  local file="$DATA/repairs.$1" before peak sampler start end
  before=$(rss_kb)
  echo "$before" >"$DATA/peak"
  ( while :; do rss_kb >>"$DATA/peak"; sleep 0.02; done ) &
  sampler=$!
  start=$(date +%s.%N)
  curl -fs -b "$OWNER_JAR" -o "$file" "$BASE/exports/repairs.$1"
  end=$(date +%s.%N)
  kill "$sampler"; wait "$sampler" 2>/dev/null || true
  peak=$(sort -n "$DATA/peak" | tail -1)
  echo "$(calc "$end - $start") $(wc -l <"$file") $((before / 1024)) $((peak / 1024))"
}

read -r CSV_S CSV_LINES CSV_BEFORE CSV_PEAK <<<"$(export_run csv)"
read -r XLSX_S _ XLSX_BEFORE XLSX_PEAK <<<"$(export_run xlsx)"
START=$(date +%s.%N)
sqlite3 -csv "$DB" "SELECT r.reference, c.nom, c.prenom, c.phone, r.device_brand, r.device_model, r.serial_number,
  substr(r.problem_desc, 1, 200), r.status, r.priority, r.estimated_cost, r.final_cost, r.deposit_amount, u.nom,
  b.nom, r.created_at, r.completed_at FROM repairs r LEFT JOIN clients c ON c.id = r.client_id
  LEFT JOIN users u ON u.id = r.technician_id LEFT JOIN boutiques b ON b.id = r.boutique_id ORDER BY r.id DESC" \
  >"$DATA/sqlite.csv"
SQLITE_S=$(calc "$(date +%s.%N) - $START")
START=$(date +%s.%N)
gzip -6 -c "$DATA/repairs.csv" >/dev/null
GZIP_S=$(calc "$(date +%s.%N) - $START")

read -r HEALTH HEALTH_CPU <<<"$(wrk_median "$BASE/api/health")"
read -r SUMMARY SUMMARY_CPU <<<"$(wrk_median "$BASE/api/patron/resume" -H "$OWNER")"

printf 'repairs: %d (CSV of %d lines, %s MB)\n' "$REPAIRS" "$CSV_LINES" "$(du -m "$DATA/repairs.csv" | cut -f1)"
printf 'repairs.csv:   %6.2f s  memory %d -> %d MB (+%d)   sqlite3 -csv %.2f s (ratio %.1f)   gzip -6 %.2f s (ratio %.1f)\n' \
  "$CSV_S" "$CSV_BEFORE" "$CSV_PEAK" "$((CSV_PEAK - CSV_BEFORE))" "$SQLITE_S" "$(calc "$CSV_S / $SQLITE_S")" \
  "$GZIP_S" "$(calc "$CSV_S / $GZIP_S")"
printf 'repairs.xlsx:  %6.2f s  memory %d -> %d MB (+%d)   ratio to sqlite3 -csv %.1f\n' \
  "$XLSX_S" "$XLSX_BEFORE" "$XLSX_PEAK" "$((XLSX_PEAK - XLSX_BEFORE))" "$(calc "$XLSX_S / $SQLITE_S")"
printf '/api/health:          median %6.2f ms, server CPU %.3f ms/request\n' "$HEALTH" "$HEALTH_CPU"
printf '/api/patron/resume:   median %6.2f ms, server CPU %.3f ms/request (ratio to /api/health %.1f)\n' \
  "$SUMMARY" "$SUMMARY_CPU" "$(calc "$SUMMARY / $HEALTH")"
