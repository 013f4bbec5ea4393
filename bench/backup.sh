#!/usr/bin/env bash
# Backup speed on a large workshop (bench/seed.cpp: 50 000 clients, 60 000 repairs), in one run:
#   - the reference: sqlite3's ".backup" of the database, then "gzip -6" of the copy;
#   - a backup made by the program (bench/backup.cpp), unencrypted and encrypted: online copy, gzip level 6, the
#     Fernet token, SHA-256, the record, the syncs;
#   - the ratio of each to the reference (aim: at most 1.3);
#   - a restore of an unencrypted backup: safety backup, decompression, integrity check, swap.
# Each figure is the median of RUNS runs (default 5), the reference's and the program's runs alternating so that
# the other programs of the machine disturb both alike. The data directory lives on the disk of the build folder
# (a tmpfs would hide the cost of the syncs).
#
#   bench/backup.sh [RUNS]      (builds RelWithDebInfo in build/ first; ORVA_BUILD_DIR to change)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}
RUNS=${1:-5}
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed (apt-get install sqlite3)" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target orva-seed orva-bench-backup >/dev/null

WORK=$(mktemp -d "$BUILD/bench-backup.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
DATA="$WORK/data"
"$BUILD/orva-seed" "$DATA" >/dev/null
DB="$DATA/orva.db"

now() { date +%s.%N; }

reference_run() {
  local start end
  start=$(now)
  sqlite3 "$DB" ".backup '$WORK/reference.db'"
  gzip -6 -c "$WORK/reference.db" >"$WORK/reference.db.gz"
  end=$(now)
  rm -f "$WORK/reference.db" "$WORK/reference.db.gz"
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$WORK/reference" ; : >"$WORK/plain" ; : >"$WORK/encrypted"
for _ in $(seq "$RUNS"); do
  reference_run >>"$WORK/reference"
  "$BUILD/orva-bench-backup" "$DATA" plain >>"$WORK/plain"
  "$BUILD/orva-bench-backup" "$DATA" encrypted >>"$WORK/encrypted"
done
REFERENCE_SIZE=$(sqlite3 "$DB" ".backup '$WORK/size.db'" && gzip -6 -c "$WORK/size.db" | wc -c && rm "$WORK/size.db")
RESTORE=$("$BUILD/orva-bench-backup" "$DATA" restore)

REFERENCE=$(median <"$WORK/reference")
PLAIN=$(cut -d' ' -f1 "$WORK/plain" | median)
ENCRYPTED=$(cut -d' ' -f1 "$WORK/encrypted" | median)
printf 'database            %8.1f MB\n' "$(echo "$(stat -c %s "$DB") / 1048576" | bc -l)"
printf 'sqlite3 + gzip -6   %8.3f s   %6.1f MB\n' "$REFERENCE" "$(echo "$REFERENCE_SIZE / 1048576" | bc -l)"
printf 'backup, plain       %8.3f s   %6.1f MB   ratio %.2f\n' "$PLAIN" \
  "$(echo "$(head -1 "$WORK/plain" | cut -d' ' -f2) / 1048576" | bc -l)" "$(echo "$PLAIN / $REFERENCE" | bc -l)"
printf 'backup, encrypted   %8.3f s   %6.1f MB   ratio %.2f\n' "$ENCRYPTED" \
  "$(echo "$(head -1 "$WORK/encrypted" | cut -d' ' -f2) / 1048576" | bc -l)" "$(echo "$ENCRYPTED / $REFERENCE" | bc -l)"
printf 'restore (plain)     %8.3f s\n' "$RESTORE"
echo "(median of $RUNS runs; aim: each backup at most 1.3 x the reference)"
