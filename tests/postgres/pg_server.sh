#!/usr/bin/env bash
# A PostgreSQL server of the tests' own: `start DIR` makes a new cluster in DIR that listens on
# a Unix socket in DIR only, with the database `molvane`, its owner `molvane_owner` and a
# `molvane_station` role set up as station_role.sql says; `stop DIR` stops it and removes DIR.
# The server refuses to run as root, so root runs it as the postgres user.
set -euo pipefail

action=${1:?start or stop}
dir=${2:?a folder}
here=$(cd "$(dirname "$0")" && pwd)
bin=${MOLVANE_PG_BIN:-/usr/lib/postgresql/15/bin}

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(runuser -u postgres --)
fi

stop_server() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

case "$action" in
  start)
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ ${#as_server[@]} -gt 0 ]; then
      chown postgres: "$dir"
    fi
    chmod 0755 "$dir"
    "${as_server[@]}" "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
unix_socket_permissions = 0777
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 40
CONF
    if ! "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
        >/dev/null; then
      cat "$dir/server.log" >&2
      exit 1
    fi
    psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -U postgres)
    "${psql[@]}" -d postgres -c "CREATE ROLE molvane_owner LOGIN" \
      -c "CREATE DATABASE molvane OWNER molvane_owner"
    "${psql[@]}" -d molvane -f "$here/station_role.sql"
    echo "PostgreSQL for the tests listens in $dir"
    ;;
  stop)
    stop_server
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
