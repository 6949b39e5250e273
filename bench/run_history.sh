#!/usr/bin/env bash
# History reads at scale: the real server over a SQLite file seeded with a year of sessions
# (default 1,000,000 over 300 stations, one of them holding 100,000), each REST read of the
# transaction lists and a station's Active sessions and counts timed over HTTP (median and slowest
# of a few requests), each analytics read (median and p99 of more), then 20 viewers refreshing the
# lists at once, with the server's RSS when idle and its peak.
#   bench/run_history.sh [--transactions 1000000] [--requests 10] [--analytics-requests 100]
#                        [--viewers 20] [--seconds 10]
#                        [--server PATH] [--server-cpus 0-3] [--keep DIR] [--seeded FILE]
#                        [--shared-stop COUNT]
#   --server   another build of velkora-csms-server (say, an older commit's) over the same rows
#   --keep     the run's directory kept in DIR (its ocpp.db is the seeded file, as the server left it)
#   --seeded   a copy of FILE (a kept ocpp.db) read instead of seeding a new one; the server
#              migrates the copy, so a file an older build kept serves a newer one
#   --shared-stop  the last COUNT Completed sessions all stop at one instant, a day ago (as when
#              a restart ends them together), so the month's reads meet COUNT ties of one stop
#              time; a seeding option, so not with --seeded
set -euo pipefail
. "$(dirname "$0")/server_lib.sh"
cd "$(dirname "$0")/.."

transactions=1000000
requests=10
analytics_requests=100
viewers=20
seconds=10
server_bin=build/velkora-csms-server
server_cpus=0-3
keep=""
seeded_file=""
shared_stop=0
while [ $# -gt 0 ]; do
  case "$1" in
    --transactions) transactions=$2; shift ;;
    --requests) requests=$2; shift ;;
    --analytics-requests) analytics_requests=$2; shift ;;
    --viewers) viewers=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --server) server_bin=$2; shift ;;
    --server-cpus) server_cpus=$2; shift ;;
    --keep) keep=$2; shift ;;
    --seeded) seeded_file=$2; shift ;;
    --shared-stop) shared_stop=$2; shift ;;
    *) echo "run_history: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ -z "$seeded_file" ] || [ "$shared_stop" = 0 ] || { echo "run_history: --shared-stop seeds, not with --seeded" >&2; exit 2; }
[ -x "$server_bin" ] || cmake --build --preset default -j2 --target velkora-csms-server
for tool in sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "run_history: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/run_history.XXXXXX")
server_pid=""
cleanup() {
  stop_server 600
  if [ -n "$keep" ]; then mkdir -p "$keep" && cp -a "$work/." "$keep/"; fi
  rm -rf "$work"
}
trap cleanup EXIT

api=$(free_port)
ws=$(free_port)
write_api_config "history-bench"

kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$server_pid/status"; }

echo "== $(date -u +%FT%TZ), $transactions transactions, server on cpus $server_cpus"
echo "   server: $server_bin ($(git log -1 --format=%h 2>/dev/null || echo '?'))"
echo "   machine: $(uptime | sed 's/.*load average/load average/')"

big=$(( transactions / 10 ))
seeded=$(date +%s.%N)
if [ -n "$seeded_file" ]; then
  [ -f "$seeded_file" ] || { echo "run_history: no file $seeded_file" >&2; exit 1; }
  sqlite3 "$seeded_file" ".backup '$work/ocpp.db'"
else
# The schema is the server's own: it migrates the new file, then stops for the seeding.
start_server
stop_server 600
sqlite3 "$work/ocpp.db" <<EOF
PRAGMA journal_mode = WAL;
PRAGMA synchronous = OFF;
BEGIN;
WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 299)
INSERT INTO charge_points (id, vendor, model, status, registered_at)
  SELECT printf('CP-%03d', i), 'Volt', 'Bench', 'Available', '2025-01-01T00:00:00+00:00' FROM s;
-- A year of sessions up to now, one every 31 s; one in a thousand still Active.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $transactions)
INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at,
                          stopped_at, stop_reason, energy_consumed, status, total_cost, currency,
                          billing_status)
  SELECT CASE WHEN i <= $big THEN 'CP-000' ELSE printf('CP-%03d', 1 + i % 299) END,
         1 + i % 2, 'TAG-' || (i % 500), i % 100000,
         CASE WHEN i % 1000 = 0 THEN NULL ELSE i % 100000 + 1000 + i % 30000 END,
         strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-366 days', '+' || (i * 31) || ' seconds'),
         CASE WHEN i % 1000 = 0 THEN NULL
              WHEN i > $transactions - $shared_stop THEN strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 days')
              ELSE strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-366 days', '+' || (i * 31 + 1800) || ' seconds') END,
         CASE WHEN i % 1000 = 0 THEN NULL ELSE 'Local' END,
         CASE WHEN i % 1000 = 0 THEN NULL ELSE 1000 + i % 30000 END,
         CASE WHEN i % 1000 = 0 THEN 'Active' ELSE 'Completed' END,
         CASE WHEN i % 1000 = 0 THEN NULL ELSE 1500 * (1000 + i % 30000) / 1000 END,
         'UZS',
         CASE WHEN i % 1000 = 0 THEN 'Pending' ELSE 'Billed' END
    FROM n;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
EOF
fi
echo "   ${seeded_file:+copied from $seeded_file, }seeded in $(awk -v a="$seeded" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s:" \
     "$(sqlite3 "$work/ocpp.db" 'SELECT count(*) FROM transactions') transactions," \
     "$(sqlite3 "$work/ocpp.db" "SELECT count(*) FROM transactions WHERE charge_point_id = 'CP-000'") of CP-000," \
     "$(sqlite3 "$work/ocpp.db" "SELECT count(*) FROM transactions WHERE status = 'Completed'
                                  GROUP BY stopped_at ORDER BY 1 DESC LIMIT 1") the most sharing a stop instant," \
     "file $(du -h "$work/ocpp.db" | cut -f1)"

started=$(date +%s.%N)
start_server
# A file an older build kept is migrated on this start.
echo "   server listening $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after its start," \
     "file $(du -h "$work/ocpp.db" | cut -f1)"
token=$(curl -sf -H 'content-type: application/json' -d '{"username":"admin","password":"history-bench"}' \
          "http://127.0.0.1:$api/api/v1/auth/login" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "run_history: no token" >&2; exit 1; }
auth="authorization: Bearer $token"
# A first read of each route warms SQLite's page cache as a running server's would be.
idle_rss=$(kib VmRSS)

from=$(date -u -d '-200 days' +%FT%TZ)
routes=(
  "/api/v1/transactions?page=1&limit=50"
  "/api/v1/transactions?page=20000&limit=50"
  "/api/v1/transactions?page=10000&limit=50"
  "/api/v1/charge-points/CP-000/transactions?page=1&limit=50"
  "/api/v1/charge-points/CP-000/transactions?page=1000&limit=50"
  "/api/v1/charge-points/CP-000/transactions?status=Completed&from_date=$from&page=2&limit=50"
  "/api/v1/charge-points/CP-150/transactions?page=1&limit=50"
  "/api/v1/charge-points/CP-000/transactions/active"
  "/api/v1/charge-points/CP-000/transactions/stats"
  "/api/v1/charge-points/CP-150/transactions/stats"
)
echo
# Times `count` requests of a route after one warm-up and prints the median and the nearest-rank
# percentile `pct` (ms), with the answer's status and size.
time_route() {
  local route=$1 count=$2 pct=$3 out status="" size="" t
  local times=()
  curl -s -o /dev/null -H "$auth" "http://127.0.0.1:$api$route" || true
  for _ in $(seq "$count"); do
    out=$(curl -s -o /dev/null -w '%{http_code} %{size_download} %{time_total}' -H "$auth" "http://127.0.0.1:$api$route")
    read -r status size t <<<"$out"
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v r="$route" -v s="$status" -v b="$size" -v p="$pct" '
    { t[NR] = $1 * 1000 }
    END { k = int((NR * p + 99) / 100); if (k < 1) k = 1
          printf "   %8.1f %8.1f  %s  (%s, %s bytes)\n", t[int((NR + 1) / 2)], t[k], r, s, b }'
}

echo "== each read, $requests requests after one warm-up (ms: median, slowest; the answer's status and size)"
for route in "${routes[@]}"; do time_route "$route" "$requests" 100; done

analytics_routes=(
  "/api/v1/analytics/summary"
  "/api/v1/analytics/revenue?period=day"
  "/api/v1/analytics/revenue?period=week"
  "/api/v1/analytics/revenue?period=month"
  "/api/v1/analytics/energy?period=day"
  "/api/v1/analytics/energy?period=week"
  "/api/v1/analytics/energy?period=month"
  "/api/v1/analytics/peak-hours"
  "/api/v1/analytics/peak-hours?days=365"
  "/api/v1/analytics/station-uptime"
)
echo
echo "== each analytics read, $analytics_requests requests after one warm-up (ms: median, p99)"
for route in "${analytics_routes[@]}"; do time_route "$route" "$analytics_requests" 99; done

echo
echo "== $viewers viewers refreshing the lists and counts for ${seconds} s"
[ -w "/proc/$server_pid/clear_refs" ] && echo 5 >"/proc/$server_pid/clear_refs"  # the peak from here on
before=$(kib VmRSS)
end=$(( $(date +%s) + seconds ))
for v in $(seq "$viewers"); do
  (
    count=0
    while [ "$(date +%s)" -lt "$end" ]; do
      page=$(( 1 + (v * 7 + count) % 200 ))
      curl -s -H "$auth" -o /dev/null "http://127.0.0.1:$api/api/v1/transactions?page=$page&limit=50" \
           -o /dev/null "http://127.0.0.1:$api/api/v1/charge-points/CP-000/transactions?page=$page&limit=50" \
           -o /dev/null "http://127.0.0.1:$api/api/v1/charge-points/CP-000/transactions/stats" || true
      count=$(( count + 3 ))
    done
    echo "$count" >"$work/viewer-$v"
  ) &
done
wait $(jobs -p | grep -v "^$server_pid\$") 2>/dev/null || true
total=$(cat "$work"/viewer-* | awk '{ s += $1 } END { print s }')
echo "   $total reads, $(( total / seconds ))/s; server RSS idle ${idle_rss} KiB, before the viewers ${before} KiB," \
     "peak while they read $(kib VmHWM) KiB"
echo "   machine: $(uptime | sed 's/.*load average/load average/')"
