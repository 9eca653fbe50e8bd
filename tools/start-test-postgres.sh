#!/usr/bin/env bash
# Starts a private PostgreSQL cluster for the storage tests and prints the
# line to export its connection string:
#   eval "$(tools/start-test-postgres.sh start STATEFILE)"   # sets TOLVANE_TEST_PG
#   tools/start-test-postgres.sh stop STATEFILE
# The cluster lives in a fresh temporary directory, listens only on a Unix
# socket there (no TCP port, nothing to collide with) and trusts local
# connections; it holds nothing but throw-away test databases.
# When no server can be started, it says why on standard error and prints
# nothing to export, and the PostgreSQL tests skip with that reason.
set -uo pipefail

action="${1:-start}"
state="${2:-${TMPDIR:-/tmp}/tolvane-test-postgres.state}"

pg_bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && { echo "$d"; return 0; }
  done
  command -v initdb >/dev/null 2>&1 && { dirname "$(command -v initdb)"; return 0; }
  return 1
}

# Runs a command as the cluster's owner: PostgreSQL refuses to run as root.
as_owner() {
  if [ "$(id -u)" = "0" ]; then
    if command -v runuser >/dev/null 2>&1; then runuser -u postgres -- "$@"; else su postgres -s /bin/sh -c "$(printf '%q ' "$@")"; fi
  else
    "$@"
  fi
}

stop() {
  [ -f "$state" ] || return 0
  local dir bindir
  dir="$(sed -n 's/^dir=//p' "$state")"
  bindir="$(sed -n 's/^bindir=//p' "$state")"
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$dir"
  fi
  rm -f "$state"
}

start() {
  stop
  local bindir dir
  if ! bindir="$(pg_bindir)"; then
    echo "start-test-postgres: PostgreSQL server programs not found (install the postgresql package)" >&2
    return 0
  fi
  if [ "$(id -u)" = "0" ] && ! id postgres >/dev/null 2>&1; then
    echo "start-test-postgres: running as root and there is no postgres user to own the cluster" >&2
    return 0
  fi
  dir="$(mktemp -d "${TMPDIR:-/tmp}/tolvane-pg.XXXXXX")" || return 0
  chmod 755 "$dir"
  [ "$(id -u)" = "0" ] && chown postgres "$dir"
  if ! as_owner "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
    echo "start-test-postgres: initdb failed:" >&2; sed 's/^/  /' "$dir/initdb.log" >&2
    rm -rf "$dir"; return 0
  fi
  # fsync off: a test cluster does not need to survive a power cut.
  if ! as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
       -o "-c listen_addresses='' -k $dir -c max_connections=300 -c fsync=off -c full_page_writes=off" start >/dev/null 2>&1; then
    echo "start-test-postgres: the server did not start:" >&2; sed 's/^/  /' "$dir/server.log" >&2
    rm -rf "$dir"; return 0
  fi
  printf 'dir=%s\nbindir=%s\n' "$dir" "$bindir" > "$state"
  echo "export TOLVANE_TEST_PG='host=$dir user=postgres dbname=postgres'"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop [STATEFILE]" >&2; exit 2 ;;
esac
