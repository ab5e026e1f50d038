# Sourced by the archive's benchmarks: a PostgreSQL server of their own in a new folder $work
# (made from the prefix given as $1), with its default settings (fsync on), on a Unix socket in
# $work only; stopped and the folder removed when the script exits. The server refuses to run as
# root, so root runs it as the postgres user. Sets bin, work and as_server.
bin=${MOLVANE_PG_BIN:-/usr/lib/postgresql/15/bin}
work=$(mktemp -d "/tmp/$1.XXXXXX")
chmod 0755 "$work"
as_server=()
[ "$(id -u)" -eq 0 ] && { as_server=(runuser -u postgres --); chown postgres: "$work"; }
cleanup() {
  "${as_server[@]}" "$bin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"${as_server[@]}" "$bin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --no-locale >/dev/null
cat >>"$work/pg/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$work'
CONF
"${as_server[@]}" "$bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w start >/dev/null
