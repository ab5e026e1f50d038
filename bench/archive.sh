#!/usr/bin/env bash
# The archive's goals on this machine, each engine beside its own bulk load of the same readings:
#   bench/archive.sh [BUILD_DIR] [LOGGERS] [READINGS]     (default 200 loggers x 50000 readings)
# - import rate into PostgreSQL (>= 150 000 readings/s) and SQLite (>= 300 000 readings/s), each
#   within 2x of `psql \copy` / `sqlite3 .import` into an equally keyed table;
# - `mvlog archive excursions` for one month across all loggers (<= 1 s);
# - `mvlog archive readings` of one logger's 50000 readings as a whole process (<= 0.3 s).
# PostgreSQL runs as a server of its own in a temporary folder with its default settings (fsync
# on), on a Unix socket only.
set -euo pipefail
build=$(realpath "${1:-build}")
loggers=${2:-200}
readings=${3:-50000}
. "$(dirname "$0")/pg_server.sh" archive-bench
psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$work" -U postgres)
"${psql[@]}" -d postgres -c "CREATE DATABASE molvane" -c "CREATE DATABASE native"
pg="postgresql:///molvane?host=$work&user=postgres"
sqlite="$work/archive.sqlite"
csv="$work/readings.csv"

keyed='(logger_id integer NOT NULL, t bigint NOT NULL, temp real, humi real,
  download_id integer NOT NULL, flags smallint NOT NULL, PRIMARY KEY (logger_id, t))'
seconds() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); awk "BEGIN { printf \"%.3f\", ($e - $s) / 1e9 }"; }
rate() { awk "BEGIN { printf \"%.0f\", $1 / $2 }"; }

echo "== ${loggers} loggers x ${readings} readings"
echo "-- SQLite"
"$build/bench/archive_bench" --db "$sqlite" --loggers "$loggers" --readings "$readings" --csv "$csv"
native=$(seconds sqlite3 "$work/native.sqlite" "CREATE TABLE r $keyed WITHOUT ROWID;" \
  ".mode csv" ".import $csv r")
rows=$(( loggers * readings ))
echo "sqlite3 .import into an equally keyed table: ${native} s: $(rate "$rows" "$native") readings/s"

echo "-- PostgreSQL"
"$build/bench/archive_bench" --db "$pg" --loggers "$loggers" --readings "$readings"
"${psql[@]}" -d native -c "CREATE TABLE r $keyed"
native=$(seconds "${psql[@]}" -d native -c "\\copy r FROM '$csv' WITH (FORMAT csv)")
echo "psql \\copy into an equally keyed table: ${native} s: $(rate "$rows" "$native") readings/s"

mvlog="$build/tools/mvlog/mvlog"
excursions=(archive excursions --since "2024-03-05 00:00" --until "2024-04-05 00:00")
readings=(archive readings UTH00000001)
for db in "$sqlite" "$pg"; do
  echo "-- queries on ${db%%\?*}"
  # What the timed commands print, so a fast run that found nothing is seen as such.
  echo "excursions listed: $(TZ=UTC "$mvlog" "${excursions[@]}" --db "$db" | wc -l)"
  echo "readings lines: $(TZ=UTC "$mvlog" "${readings[@]}" --db "$db" | wc -l)"
  TZ=UTC farm-bench -n 5 -- "$mvlog" "${excursions[@]}" --db "$db" 2>&1 | grep -E 'wall|runs' || true
  TZ=UTC farm-bench -n 5 -- "$mvlog" "${readings[@]}" --db "$db" 2>&1 | grep -E 'wall|runs' || true
done
