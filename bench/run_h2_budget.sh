#!/usr/bin/env bash
# HTTP/2 work within its budget: the real server over a SQLite file of 10,000 finished sessions
# (the whole list, `?limit=20000`, is an answer of about 2 MB), then 100 streams of the list on one
# connection and 32 connections of 100 streams each, read as fast as they come, while /health is
# probed over HTTP/1.1 every 200 ms. Prints the server's RSS before, its peak and after each run,
# and the disk's sync latency on the database's filesystem (bench/sync_probe) that they were measured at.
#   bench/run_h2_budget.sh [--rows 10000] [--server PATH] [--server-cpus 0-3]
set -euo pipefail
. "$(dirname "$0")/server_lib.sh"
cd "$(dirname "$0")/.."

rows=10000
server_bin=build/velkora-csms-server
load_bin=build/bench/h2_load
probe_bin=build/bench/sync_probe
server_cpus=0-3
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows=$2; shift ;;
    --server) server_bin=$2; shift ;;
    --server-cpus) server_cpus=$2; shift ;;
    *) echo "run_h2_budget: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$server_bin" ] || cmake --build --preset default -j2 --target velkora-csms-server
[ -x "$load_bin" ] || cmake --build --preset default -j2 --target h2_load
[ -x "$probe_bin" ] || cmake --build --preset default -j2 --target sync_probe
for tool in sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "run_h2_budget: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/run_h2_budget.XXXXXX")
server_pid=""
cleanup() {
  stop_server 600
  rm -rf "$work"
}
trap cleanup EXIT

api=$(free_port)
ws=$(free_port)
write_api_config "h2-budget-bench"

rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$server_pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "== $(date -u +%FT%TZ), $rows sessions, server on cpus $server_cpus"
echo "   server: $server_bin ($(git log -1 --format=%h 2>/dev/null || echo '?'))"
echo "   machine: $(uptime | sed 's/.*load average/load average/')"
echo "   $(taskset -c "$server_cpus" "$probe_bin" --dir "$work" --seconds 2)"

# The schema is the server's own: it migrates the new file, then stops for the seeding.
start_server
stop_server 600
sqlite3 "$work/ocpp.db" <<EOF
BEGIN;
INSERT INTO charge_points (id, vendor, model, registered_at) VALUES ('CP-1', 'V', 'M', '2025-01-01T00:00:00+00:00');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, stopped_at,
                          status, energy_consumed, total_cost, currency)
  SELECT 'CP-1', 1, 'TAG-' || i, 0, 1000, '2025-01-01T00:00:00+00:00', '2025-01-01T01:00:00+00:00', 'Completed',
         1000, 5000, 'UZS' FROM n;
COMMIT;
EOF
start_server

token=$(curl -sf -X POST -H 'content-type: application/json' \
  -d '{"username":"admin","password":"h2-budget-bench"}' "http://127.0.0.1:$api/api/v1/auth/login" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "run_h2_budget: no token" >&2; exit 1; }
target="/api/v1/transactions?limit=20000"
size=$(curl -sf -H "authorization: Bearer $token" "http://127.0.0.1:$api$target" | wc -c)
echo "   the list: $size bytes"

# One run: `connections` connections of `streams` streams each.
run() {
  local connections=$1 streams=$2 before peak after rss probes=0 failed=0
  sleep 1
  before=$(rss_kib)
  peak=$before
  local ticks0 ticks1
  ticks0=$(cpu_ticks)
  "$load_bin" --port "$api" --connections "$connections" --streams "$streams" --target "$target" \
    --header "authorization: Bearer $token" >"$work/load.out" 2>&1 &
  local load=$!
  local next_probe=0
  while kill -0 "$load" 2>/dev/null; do
    rss=$(rss_kib)
    [ "$rss" -gt "$peak" ] && peak=$rss
    if [ "$next_probe" -le 0 ]; then
      if curl -sf -m 10 "http://127.0.0.1:$api/health" >/dev/null; then probes=$((probes + 1)); else failed=$((failed + 1)); fi
      next_probe=10
    fi
    next_probe=$((next_probe - 1))
    sleep 0.02
  done
  wait "$load" || true
  ticks1=$(cpu_ticks)
  sleep 1
  after=$(rss_kib)
  printf '%-32s RSS before %6s MiB, peak %6s MiB (+%s), after %6s MiB; server CPU %s s; /health %d answered, %d failed; %s\n' \
    "$connections x $streams streams" "$(mib "$before")" "$(mib "$peak")" "$(mib $((peak - before)))" \
    "$(mib "$after")" "$(awk -v t=$((ticks1 - ticks0)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / hz }')" \
    "$probes" "$failed" "$(cat "$work/load.out")"
}

run 1 100
run 32 100
run 1 100
