#!/usr/bin/env bash
# Crafted inputs through the archive, each with the time and memory it may take, on an SQLite file
# and on a PostgreSQL server of its own (default settings): identities with a NUL (refused) or with
# control characters (stored, printed escaped), and recordings whose clock or interval ran wild
# (readings to the year 3000, or from 1900), then the owner's init and the queries over them.
#   bench/archive_crafted.sh [BUILD_DIR]
# Prints one line a step: what, seconds, peak memory, the limits; exits 1 when any step went over.
set -euo pipefail
build=$(realpath "${1:-build}")
mvlog="$build/tools/mvlog/mvlog"
[ -x /usr/bin/time ] || { echo "archive_crafted.sh needs GNU time (apt-get install time)" >&2; exit 2; }
. "$(dirname "$0")/pg_server.sh" archive-crafted
"$bin/psql" -X -q -h "$work" -U postgres -d postgres -c "CREATE DATABASE molvane"
mkdir -p "$work/files" "$work/data" "$work/config"
"$build/bench/archive_crafted" "$work/files"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

over=0
# step NAME SECONDS MB EXPECTED_STATUS COMMAND...: runs it once, measured by GNU time.
step() {
  local name=$1 limit_s=$2 limit_mb=$3 expected=$4 status
  shift 4
  status=0
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time")
  local mb=$(( kb / 1024 )) verdict=ok
  if awk "BEGIN { exit !($seconds > $limit_s) }" || [ "$mb" -gt "$limit_mb" ]; then
    verdict=OVER
  fi
  [ "$status" -eq "$expected" ] || verdict="exit $status, not $expected: $(head -c 200 "$work/err")"
  [ "$verdict" = ok ] || over=1
  printf '%-44s %6.2f s (<= %s)  %4d MB (<= %d)  %s\n' "$name" "$seconds" "$limit_s" "$mb" \
    "$limit_mb" "$verdict"
}

for db in "$work/archive.sqlite" "postgresql:///molvane?host=$work&user=postgres"; do
  echo "-- ${db%%\?*}"
  for file in nul-identity-1 nul-identity-2; do
    step "import $file (refused)" 1 100 1 "$mvlog" archive import "$work/files/$file.mvrd" --db "$db"
  done
  step "import control-identity" 1 100 0 "$mvlog" archive import "$work/files/control-identity.mvrd" --db "$db"
  for file in far-5000x99999min far-30000x14000min past-30000x1min; do
    step "import $file" 2 150 0 "$mvlog" archive import "$work/files/$file.mvrd" --db "$db"
  done
  step "init" 10 100 0 "$mvlog" archive init --db "$db"
  step "loggers" 1 100 0 "$mvlog" archive loggers --db "$db"
  step "excursions" 2 150 0 "$mvlog" archive excursions --db "$db"
  for logger in U2500000001 U2500000002 U2500000003; do
    step "readings $logger" 1 150 0 "$mvlog" archive readings "$logger" --db "$db"
  done
  # Times on the command line start in 1970: the readings of 1900 are listed whole only.
  for logger in U2500000001 U2500000002; do
    step "stats $logger" 1 150 0 "$mvlog" archive stats "$logger" --from "1970-01-01 00:00" \
      --to "3000-12-31 23:59" --db "$db"
  done
done
if [ "$db" != "${db#postgresql}" ]; then
  echo "partitions: $("$bin/psql" -X -At -h "$work" -U postgres -d molvane -c \
    "SELECT count(*) FROM pg_inherits WHERE inhparent = 'readings'::regclass"), readings in the default: $("$bin/psql" -X -At -h "$work" -U postgres -d molvane -c "SELECT count(*) FROM readings_default")"
fi
exit "$over"
