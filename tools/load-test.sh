#!/usr/bin/env bash
# The load test, run by hand (docs/performance.md, "Load test"; not in CI):
# starts the release server on a throw-away flat world, drives BOTS bots at
# it with tolvane-load for SECONDS seconds after a warm-up, and prints one
# table row: bots, steps a second, mean / 95th-percentile / longest step as
# a share of the step length, the chat round trip's median and 95th
# percentile, clients dropped, items lost, the server's memory and
# processor time; then "items lost: N (given G: held H, placed P)", the
# bots' dirt counted from what the server told them after the run.
#
#   tools/load-test.sh BOTS [SECONDS]
#
# Environment:
#   TOLVANE_BIN            where tolvane-server and tolvane-load are (build-release/bin)
#   TOLVANE_LOAD_SETTINGS  more server settings, one "key = value" a line
#                          (e.g. "network_threads = 1")
#   TOLVANE_LOAD_WARMUP    seconds after every bot logged in before measuring (15)
#   TOLVANE_LOAD_THREADS   the driver's threads (4)
#   TOLVANE_LOAD_REPORT_EVERY  seconds: the figures of each such stretch of the
#                          window on stderr, to see a trend (0: none)
#   TOLVANE_LOAD_KEEP      set: the world and its log are kept (their folder is printed)
set -euo pipefail

usage() { echo "usage: tools/load-test.sh BOTS [SECONDS]" >&2; exit 2; }
[[ $# -ge 1 && $# -le 2 ]] || usage
bots=$1
seconds=${2:-60}
[[ $bots =~ ^[0-9]+$ && $bots -ge 1 ]] || { echo "load-test: BOTS must be a whole number of at least 1, not \"$bots\"" >&2; exit 2; }
[[ $seconds =~ ^[0-9]+$ && $seconds -ge 1 ]] || { echo "load-test: SECONDS must be a whole number of at least 1, not \"$seconds\"" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TOLVANE_BIN:-$root/build-release/bin}
for prog in tolvane-server tolvane-load; do
  [[ -x $bin/$prog ]] || {
    echo "load-test: no $bin/$prog; build it first:" >&2
    echo "  cmake --preset release && cmake --build build-release --target tolvane-server tolvane-load" >&2
    exit 1
  }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-load.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [[ -n ${TOLVANE_LOAD_KEEP:-} ]]; then echo "load-test: the world and its log are in $dir" >&2
  else rm -rf "$dir"; fi
}
trap cleanup EXIT

# A free port: one nothing answers on (the server may still find it taken
# by a connection of another program: then it is started on another).
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((40000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

# Every bot is a new account from loopback, logging in at once; they need
# teleport (to their own places) and give (the dirt they place).
cat > "$dir/tolvane.conf" <<CONF
mg_name = flat
default_privs = interact, shout, teleport, give
password_hash_opslimit = 1
password_hash_memlimit = 8192
max_connections = $((bots + 64))
max_new_accounts_per_minute = 100000
max_new_accounts_per_address_per_minute = 100000
${TOLVANE_LOAD_SETTINGS:-}
CONF

port=
for attempt in 1 2 3 4 5; do
  port=$(free_port) || { echo "load-test: no free port found" >&2; exit 1; }
  "$bin/tolvane-server" --world "$dir/world" --port "$port" --config "$dir/tolvane.conf" --no-console \
    < /dev/null > "$dir/server.out" 2> "$dir/server.err" &
  server_pid=$!
  for _ in $(seq 600); do
    grep -q "play in a browser" "$dir/server.err" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "play in a browser" "$dir/server.err" && break
  if ! kill -0 "$server_pid" 2>/dev/null && grep -q "Address already in use" "$dir/server.err" && [[ $attempt -lt 5 ]]; then
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    continue
  fi
  kill -0 "$server_pid" 2>/dev/null || { echo "load-test: the server stopped:" >&2; cat "$dir/server.err" >&2; exit 1; }
  echo "load-test: the server did not start listening" >&2; exit 1
done

status=0
"$bin/tolvane-load" --port "$port" --bots "$bots" --seconds "$seconds" --server-pid "$server_pid" \
  --warmup "${TOLVANE_LOAD_WARMUP:-15}" --threads "${TOLVANE_LOAD_THREADS:-4}" \
  --report-every "${TOLVANE_LOAD_REPORT_EVERY:-0}" || status=$?

# Why the server closed connections, from its log, other than the driver
# leaving at the end.
log="$dir/world/debug.txt"
if [[ -f $log ]]; then
  grep -o ' closed: .*' "$log" | grep -v -e 'closed: Connection closed' -e 'closed: Connection lost' \
    -e 'closed: HTTP request served' | sed 's/ (.*//' | sort | uniq -c | sed 's/^/server log: /' || true
fi
exit "$status"
