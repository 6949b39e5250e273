#!/usr/bin/env bash
# OCPP WebSocket load benchmark on loopback. In one run, per number of stations: the ceiling (a bare
# WebSocket echo server), the in-memory Node central system (bench/node_peer, ocpp-rpc) as a second
# reference, then the real headless server on a throw-away config and SQLite file, per OCPP version:
# booted stations in a closed loop of Heartbeat, of StatusNotification, of charging sessions, then
# charging sessions paced at half their closed-loop rate for 30 s right after that burst (p50, p99,
# max and the WAL checkpoints run meanwhile), and Heartbeat paced at half the closed-loop rate, each with the server's CPU share, its database
# writer thread's share, commits per second and jobs per commit. Afterwards the SQLite file must hold
# every session whose stop was answered, stored, stopped and billed exactly once (the run fails
# loudly otherwise). Before each server's figures, the disk's sync latency on the database's
# filesystem (4 KiB + fdatasync for 2 s, bench/sync_probe): figures are only comparable at the
# sync latency they were measured at, so every round and summary names it. Each measurement's
# machine line gives the load average and the share of the server cpus' time the host took (steal).
#   bench/run_ws.sh [--stations "100 1000"] [--seconds 4] [--long] [--versions "ocpp1.6 ocpp2.0.1"]
#                   [--modes "Heartbeat StatusNotification Session"] [--idle [10000]] [--idle-only]
#                   [--server PATH] [--base-server PATH] [--server-env "NAME=VALUE ..."]
#                   [--server-cpus 0-3] [--load-cpus 4-7] [--threads 4] [--layer] [--no-node]
#                   [--keep DIR] [--paced-seconds 30] [--rounds 1]
#   --stations   the numbers of booted stations, each measured in turn
#   --paced-seconds  the length of the paced Session run (0: none)
#   --rounds N   N alternating rounds, each the references and then the server; the summary gives
#                each round's figures and their medians (the ratios' medians are of each round's
#                ratios to the references of the same round)
#   --long       30 s per mode instead of the short default
#   --idle N     also N booted idle stations (default 10000): the server's RSS per station
#   --idle-only  the idle measurement alone
#   --server     the build under test (default build/velkora-csms-server), say an older commit's
#   --base-server  a second build to compare with: each round runs the references, this build,
#                then the build under test; the summaries set both side by side, with new/base
#                per figure (of the medians: the median of each round's new/base)
#   --server-env environment of the server alone (say, LD_PRELOAD of another allocator)
#   --no-node    without the Node reference (it needs node and tests/e2e/node_modules)
#   --layer      also the OCPP WebSocket layer alone (ocpp_bench_server, answers {})
#   --keep DIR   keep the server's log and database of each round and version under DIR
set -euo pipefail
. "$(dirname "$0")/server_lib.sh"
cd "$(dirname "$0")/.."

stations_list="100 1000"
seconds=4
versions="ocpp1.6 ocpp2.0.1"
modes="Heartbeat StatusNotification Session"
idle_stations=0
idle_only=0
server_bin=build/velkora-csms-server
base_bin=""
server_env=""
node_peer=1
server_cpus=0-3
load_cpus=4-7
threads=4
layer=0
keep=""
paced_seconds=30
rounds=1
while [ $# -gt 0 ]; do
  case "$1" in
    --stations) stations_list=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --long) seconds=30 ;;
    --versions) versions=$2; shift ;;
    --modes) modes=$2; shift ;;
    --idle)
      idle_stations=10000
      if [ $# -gt 1 ] && [[ $2 =~ ^[0-9]+$ ]]; then idle_stations=$2; shift; fi ;;
    --idle-only) idle_only=1; [ "$idle_stations" -gt 0 ] || idle_stations=10000 ;;
    --server) server_bin=$2; shift ;;
    --base-server) base_bin=$2; shift ;;
    --server-env) server_env=$2; shift ;;
    --no-node) node_peer=0 ;;
    --server-cpus) server_cpus=$2; shift ;;
    --load-cpus) load_cpus=$2; shift ;;
    --threads) threads=$2; shift ;;
    --layer) layer=1 ;;
    --keep) keep=$2; shift ;;
    --paced-seconds) paced_seconds=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *) echo "run_ws: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

bin=build/bench
for t in ocpp_load ws_echo ocpp_bench_server sync_probe; do
  [ -x "$bin/$t" ] || cmake --build --preset default -j2 --target ocpp_load ws_echo ocpp_bench_server sync_probe
done
[ -x "$server_bin" ] || cmake --build --preset default -j2 --target velkora-csms-server
if [ -n "$base_bin" ] && [ ! -x "$base_bin" ]; then
  echo "run_ws: --base-server $base_bin is not an executable" >&2
  exit 2
fi
# The builds each round measures, in order; "new" is the one under test.
builds=new
declare -A build_bin=([new]=$server_bin)
[ -z "$base_bin" ] || { builds="base new"; build_bin[base]=$base_bin; }
command -v sqlite3 >/dev/null || { echo "run_ws: sqlite3 is needed for the row counts" >&2; exit 1; }
if [ "$node_peer" -eq 1 ] && { ! command -v node >/dev/null || [ ! -d tests/e2e/node_modules/ocpp-rpc ]; }; then
  echo "run_ws: no Node reference (node or tests/e2e/node_modules missing: scripts/setup.sh)" >&2
  node_peer=0
fi
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "run_ws: --rounds takes a whole number from 1" >&2; exit 2; }
stations=0
for n in $stations_list; do [ "$n" -gt "$stations" ] && stations=$n; done

# Each side holds one descriptor per station.
ulimit -n "$(ulimit -Hn)"
need=$(( (idle_stations > stations ? idle_stations : stations) + 512 ))
if [ "$(ulimit -n)" -lt "$need" ]; then
  echo "run_ws: ulimit -n $(ulimit -n) is too low for $need descriptors" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/run_ws.XXXXXX")
server_pid=""
cleanup() { stop_server; rm -rf "$work"; }
trap cleanup EXIT

wait_port() {  # name port
  # A minute: the server starts slowly on a machine busy with other work.
  for _ in $(seq 1200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "run_ws: $1 did not start" >&2
  [ -f "$work/server.log" ] && tail -20 "$work/server.log" >&2
  exit 1
}

start_echo() {  # port
  taskset -c "$server_cpus" "$bin/ws_echo" --port "$1" --threads "$threads" >/dev/null 2>&1 &
  server_pid=$!
  wait_port "echo server" "$1"
}

start_node() {  # port
  taskset -c "$server_cpus" node bench/node_peer/peer.mjs --port "$1" >/dev/null 2>&1 &
  server_pid=$!
  wait_port "Node reference" "$1"
}

start_layer() {  # port
  taskset -c "$server_cpus" "$bin/ocpp_bench_server" --port "$1" --threads "$threads" >/dev/null 2>&1 &
  server_pid=$!
  wait_port "OCPP layer server" "$1"
}

# The real server with default settings apart from ports and the database file; its log goes to a
# file, as a deployed server's would.
start_real() {  # dir ws-port server-binary
  local dir=$1 ws=$2 binary=$3
  api=$(free_port)
  mkdir -p "$dir"
  cat >"$dir/config.toml" <<EOF
[server]
api_host = "127.0.0.1"
api_port = $api
ws_host = "127.0.0.1"
ws_port = $ws

[database.sqlite]
path = "$dir/ocpp.db"
EOF
  chmod 600 "$dir/config.toml"
  # shellcheck disable=SC2086  # the settings are words
  env -u VELKORA_LOG $(env | awk -F= '/^OCPP_/ { printf "-u %s ", $1 }') $server_env \
    taskset -c "$server_cpus" "$binary" --config "$dir/config.toml" >"$dir/server.log" 2>&1 &
  server_pid=$!
  ln -sf "$dir/server.log" "$work/server.log"
  wait_port "velkora-csms-server" "$ws"
}

load() {  # port extra-args...
  local port=$1
  shift
  cpu_ticks >"$work/ticks"
  taskset -c "$load_cpus" "$bin/ocpp_load" --port "$port" --threads "$threads" --server-pid "$server_pid" "$@"
}

field() {  # key column < output
  awk -v k="$1" -v c="$2" 'index($0, k) == 1 { print $c; exit }'
}
# "0 1 2 3 8" from "0-3,8".
cpu_list() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq -s ' ' "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done | paste -sd' '
}
# The server's cpus' ticks: run, and stolen by the host (on a virtual machine the vCPUs wait for
# the host's cpus, and a figure measured while the host took half of them is not the code's).
cpu_ticks() {
  awk -v list="$(cpu_list "$server_cpus")" 'BEGIN { n = split(list, c, " "); for (i = 1; i <= n; i++) want["cpu" c[i]] = 1 }
    want[$1] { run += $2 + $3 + $4 + $7 + $8; stolen += $9 } END { print run, stolen }' /proc/stat
}
# The load average, and the host's share of the server cpus' time since the last load began.
machine() {
  local stolen=""
  if [ -f "$work/ticks" ]; then
    stolen=$(awk -v a="$(cat "$work/ticks")" -v b="$(cpu_ticks)" 'BEGIN { split(a, x, " "); split(b, y, " ")
      run = y[1] - x[1]; st = y[2] - x[2]
      if (run + st > 0) printf "; host steal on the server cpus: %.0f%% of the time they ran or wanted to", 100 * st / (run + st) }')
  fi
  echo "   machine: $(uptime | sed 's/.*load average/load average/')$stolen"
}

# The sync latency of the databases' filesystem in ms, into sync[$1/median] and sync[$1/p99]; on
# the server's cpus, where its WAL syncer runs.
probe_sync() {  # build
  local out
  cpu_ticks >"$work/ticks"
  out=$(taskset -c "$server_cpus" "$bin/sync_probe" --dir "$work" --seconds 2) || {
    echo "run_ws: the sync probe failed" >&2
    exit 1
  }
  echo "   $out"
  sync[$1/median]=$(awk '{ for (i = 1; i < NF; i++) if ($i == "median") print $(i + 1) }' <<<"$out")
  sync[$1/p99]=$(awk '{ for (i = 1; i < NF; i++) if ($i == "p99") print $(i + 1) }' <<<"$out")
}
sync_text() { echo "median ${sync[$1/median]:--} ms, p99 ${sync[$1/p99]:--} ms"; }  # build

# Every answered stop has its row, stopped and billed, once; nothing else was stopped.
check_rows() {  # db stops-file version prefix
  local db=$1 stops=$2 version=$3 prefix=$4 out
  local answered
  answered=$(wc -l <"$stops")
  if [ "$version" = ocpp1.6 ]; then
    out=$(sqlite3 -bail -batch :memory: <<EOF
ATTACH 'file:$db?mode=ro' AS s;
CREATE TABLE answered(cp TEXT, tx TEXT);
.mode tabs
.import $stops answered
.mode list
SELECT 'duplicate ids', count(*) FROM (SELECT tx FROM answered GROUP BY tx HAVING count(*) > 1);
SELECT 'missing rows', count(*) FROM answered a LEFT JOIN s.transactions t
  ON t.id = CAST(a.tx AS INTEGER) AND t.charge_point_id = a.cp WHERE t.id IS NULL;
SELECT 'not stopped and billed', count(*) FROM answered a JOIN s.transactions t ON t.id = CAST(a.tx AS INTEGER)
  WHERE t.status != 'Completed' OR t.stopped_at IS NULL OR t.meter_stop IS NULL
     OR t.billing_status != 'Calculated' OR t.total_cost IS NULL;
SELECT 'stopped rows', count(*) FROM s.transactions WHERE status = 'Completed' AND charge_point_id LIKE '$prefix%';
SELECT 'integrity', * FROM s.pragma_integrity_check;
EOF
)
  else
    out=$(sqlite3 -bail -batch :memory: <<EOF
ATTACH 'file:$db?mode=ro' AS s;
CREATE TABLE answered(cp TEXT, tx TEXT);
.mode tabs
.import $stops answered
.mode list
SELECT 'duplicate ids', count(*) FROM (SELECT tx FROM answered GROUP BY tx HAVING count(*) > 1);
SELECT 'missing rows', count(*) FROM (SELECT cp, count(*) AS n FROM answered GROUP BY cp) a
  LEFT JOIN (SELECT charge_point_id AS cp, count(*) AS n FROM s.transactions WHERE status = 'Completed' GROUP BY 1) t
  USING (cp) WHERE t.n IS NOT a.n;
SELECT 'not stopped and billed', count(*) FROM s.transactions WHERE charge_point_id LIKE '$prefix%'
  AND status = 'Completed' AND (stopped_at IS NULL OR meter_stop IS NULL
     OR billing_status != 'Calculated' OR total_cost IS NULL);
SELECT 'stopped rows', count(*) FROM s.transactions WHERE status = 'Completed' AND charge_point_id LIKE '$prefix%';
SELECT 'integrity', * FROM s.pragma_integrity_check;
EOF
)
  fi
  local dup missing unbilled stopped integrity
  dup=$(awk -F'|' '$1 == "duplicate ids" { print $2 }' <<<"$out")
  missing=$(awk -F'|' '$1 == "missing rows" { print $2 }' <<<"$out")
  unbilled=$(awk -F'|' '$1 == "not stopped and billed" { print $2 }' <<<"$out")
  stopped=$(awk -F'|' '$1 == "stopped rows" { print $2 }' <<<"$out")
  integrity=$(awk -F'|' '$1 == "integrity" { print $2 }' <<<"$out")
  echo "   rows: $answered answered stops, $stopped stopped rows; duplicates $dup, missing $missing," \
       "not stopped and billed $unbilled; integrity $integrity"
  if [ "$answered" -eq 0 ] || [ "$dup" != 0 ] || [ "$missing" != 0 ] || [ "$unbilled" != 0 ] \
     || [ "$stopped" != "$answered" ] || [ "$integrity" != ok ]; then
    echo "run_ws: FAILED: the database does not hold every answered session exactly once ($db)" >&2
    [ -n "$keep" ] || keep=$work/kept
    mkdir -p "$keep"
    cp -a "$(dirname "$db")" "$keep/" 2>/dev/null || true
    echo "run_ws: kept in $keep" >&2
    trap - EXIT
    stop_server
    exit 1
  fi
}

declare -A rate p99 peak use paced sync
echo "== $(date -u +%FT%TZ), stations $stations_list, ${seconds}s per mode, server on cpus $server_cpus, load on $load_cpus"
echo "   server: $server_bin ($(git log -1 --format=%h 2>/dev/null || echo '?'))${server_env:+, with $server_env}"
[ -z "$base_bin" ] || echo "   base: $base_bin"

# Spread over enough source addresses that every mode of one size stays within the server's
# limit on new connections per address and minute.
sources_for() { local s=$(( $1 / 40 )); echo $(( s < 8 ? 8 : s )); }
# "3100 commits/s, 12.3 jobs per commit, 1800 syncs/s; writer thread 93%, server 310%" from
# ocpp_load's output.
server_use() {
  awk '/^server CPU:/ { cpu = $3; wr = $9 }
       /^writer:/ { c = $2; j = $4; for (i = 2; i <= NF; i++) if ($i ~ /^syncs\/s/) s = $(i - 1) }
       END { if (c != "") printf "%s commits/s, %s jobs per commit%s; ", c, j, (s == "" ? "" : ", " s " syncs/s")
             if (cpu != "") printf "writer thread %s, server %s", (wr == "" ? "?" : wr), cpu }'
}

run_reference() {  # name start-function size version mode
  local name=$1 start=$2 n=$3 version=$4 mode=$5 port out
  port=$(free_port)
  "$start" "$port"
  local extra=(--idle 0.2)
  [ "$start" = start_echo ] || extra+=(--boot --version "$version" --action "$mode" --sources "$(sources_for "$n")")
  out=$(load "$port" --stations "$n" --duration "$seconds" "${extra[@]}") || true
  stop_server
  echo "$out" | sed 's/^/   /'
  machine
  rate[$name/$n/$version/$mode]=$(field "round trips/s:" 3 <<<"$out")
  p99[$name/$n/$version/$mode]=$(awk '/^latency ms:/ { print $6 }' <<<"$out")
  [ "$mode" = Session ] && rate[$name/$n/$version/sessions]=$(field "sessions/s:" 2 <<<"$out")
  return 0
}

# One round: the references, then each build per version, into rate, p99, peak, use, paced and sync
# (the builds' keys start with their name).
measure_round() {
  for n in $stations_list; do
    echo
    echo "== ceiling: WebSocket echo server, $threads threads, $n stations"
    run_reference echo start_echo "$n" - -
    if [ "$node_peer" -eq 1 ]; then
      for version in $versions; do
        for mode in $modes; do
          echo
          echo "== reference: in-memory Node central system (ocpp-rpc), $version, $mode, $n booted stations"
          run_reference node start_node "$n" "$version" "$mode"
        done
      done
    fi
    if [ "$layer" -eq 1 ]; then
      echo
      echo "== OCPP WebSocket layer alone (answers {}), ocpp1.6 Heartbeat, $n stations"
      run_reference layer start_layer "$n" ocpp1.6 Heartbeat
    fi
  done

  for b in $builds; do measure_server "$b"; done
}

measure_server() {  # build
  local b=$1 name=velkora-csms-server
  [ -z "$base_bin" ] || name="velkora-csms-server ($([ "$b" = base ] && echo base || echo "under test"))"
  echo
  echo "== $name: ${build_bin[$b]}, the disk's sync latency on the database's filesystem"
  probe_sync "$b"
  machine
  for version in $versions; do
    dir=$work/round-$round/$b/$version
    port=$(free_port)
    start_real "$dir" "$port" "${build_bin[$b]}"
    digits=$(echo "$version" | tr -dc 0-9)
    for n in $stations_list; do
      for mode in $modes; do
        prefix=$(echo "${mode:0:2}" | tr a-z A-Z)$digits-$n-
        echo
        echo "== $name, $version, $mode, $n booted stations, closed loop"
        extra=()
        [ "$mode" = Session ] && extra=(--stops-file "$dir/stops-$n.tsv")
        out=$(load "$port" --stations "$n" --duration "$seconds" --boot --version "$version" --action "$mode" \
                   --id-prefix "$prefix" --sources "$(sources_for "$n")" --metrics-port "$api" "${extra[@]}") || {
          echo "$out" | sed 's/^/   /'
          echo "run_ws: FAILED: $mode load on $version ended with errors" >&2
          exit 1
        }
        echo "$out" | sed 's/^/   /'
        machine
        rate[$b/$version/$n/$mode]=$(field "round trips/s:" 3 <<<"$out")
        p99[$b/$version/$n/$mode]=$(awk '/^latency ms:/ { print $6 }' <<<"$out")
        use[$b/$version/$n/$mode]=$(server_use <<<"$out")
        [ "$mode" = Session ] && rate[$b/$version/$n/sessions]=$(field "sessions/s:" 2 <<<"$out")
      done
      if [ -n "${rate[$b/$version/$n/Session]:-}" ] && [ "$paced_seconds" -gt 0 ]; then
        half=$(( ${rate[$b/$version/$n/Session]} / 2 ))
        echo
        echo "== $name, $version, Session paced at half the closed-loop rate ($half messages/s)" \
             "for ${paced_seconds}s right after the burst, $n stations"
        out=$(load "$port" --stations "$n" --duration "$paced_seconds" --boot --version "$version" --action Session \
                   --id-prefix "PS$digits-$n-" --sources "$(sources_for "$n")" --rate "$half" --idle 0.5 \
                   --metrics-port "$api" --stops-file "$dir/paced-$n.tsv") || {
          echo "$out" | sed 's/^/   /'
          echo "run_ws: FAILED: paced Session load on $version ended with errors" >&2
          exit 1
        }
        echo "$out" | sed 's/^/   /'
        machine
        paced[$b/$version/$n]=$(awk -v r="$half" '/^latency ms:/ { l = sprintf("p50 %s, p99 %s, max %s ms", $4, $6, $8) }
          /^writer:/ { c = ", " $(NF - 1) " checkpoints" } END { printf "%s/s: %s%s", r, l, c }' <<<"$out")
        p99[$b/$version/$n/paced]=$(awk '/^latency ms:/ { print $6 }' <<<"$out")
        peak[$b/$version/$n/paced]=$(awk '/^latency ms:/ { print $8 }' <<<"$out")
      fi
      if [ -n "${rate[$b/$version/$n/Heartbeat]:-}" ]; then
        half=$(( ${rate[$b/$version/$n/Heartbeat]} / 2 ))
        echo
        echo "== $name, $version, Heartbeat paced at half the closed-loop rate ($half/s), $n stations"
        out=$(load "$port" --stations "$n" --duration "$seconds" --boot --version "$version" --action Heartbeat \
                   --id-prefix "HH$digits-$n-" --sources "$(sources_for "$n")" --rate "$half" --idle 0.5)
        echo "$out" | sed 's/^/   /'
        machine
        p99[$b/$version/$n/half]=$(awk '/^latency ms:/ { print $6 }' <<<"$out")
      fi
    done
    stop_server
    echo "   server log: $(wc -l <"$dir/server.log") lines, $(du -h "$dir/server.log" | cut -f1)"
    for n in $stations_list; do
      if [ -f "$dir/stops-$n.tsv" ]; then
        echo "   $n stations:"
        check_rows "$dir/ocpp.db" "$dir/stops-$n.tsv" "$version" "SE$digits-$n-"
      fi
      if [ -f "$dir/paced-$n.tsv" ]; then
        echo "   $n stations, paced sessions:"
        check_rows "$dir/ocpp.db" "$dir/paced-$n.tsv" "$version" "PS$digits-$n-"
      fi
    done
    if [ -n "$keep" ]; then
      local kept=$keep/round-$round${base_bin:+/$b}
      mkdir -p "$kept"
      cp -a "$dir" "$kept/"
    fi
  done
}

ratio() { awk -v o="${1:-0}" -v e="${2:-0}" 'BEGIN { if (e > 0) printf "%.1f%%", 100 * o / e; else printf "-" }'; }
times() { awk -v o="${1:-0}" -v e="${2:-0}" 'BEGIN { if (e > 0) printf "%.2fx", o / e; else printf "-" }'; }
# The median of the numbers given ("-" for none); of an even count, the mean of the middle two.
median() {
  printf '%s\n' "$@" | awk '/^[0-9.]+$/ { v[n++] = $1 }
    END { if (n == 0) { print "-"; exit }
          for (i = 1; i < n; i++) for (j = i; j > 0 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
          m = (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
          printf (m == int(m) ? "%d" : "%.2f"), m }'
}

# With a base build every server line names its build.
build_label() { [ -z "$base_bin" ] || echo "$1 "; }
figure() {  # array key
  local -n of=$1
  echo "${of[$2]:-}"
}
# new/base of two figures, "-" when either is missing.
over() { if [ -n "${1:-}" ] && [ -n "${2:-}" ]; then times "$1" "$2"; else echo "-"; fi; }

# The figures of one build for n stations, one "label|array|key" each (the key after the build's name).
cells() {  # n
  local version mode
  for version in $versions; do
    for mode in $modes; do
      echo "$version $mode round trips/s|rate|$version/$1/$mode"
      echo "$version $mode p99 ms|p99|$version/$1/$mode"
      if [ "$mode" = Session ]; then echo "$version sessions/s|rate|$version/$1/sessions"; fi
    done
    echo "$version paced Session p99 ms|p99|$version/$1/paced"
    echo "$version paced Session max ms|peak|$version/$1/paced"
    echo "$version Heartbeat at half rate p99 ms|p99|$version/$1/half"
  done
}

side_by_side() {  # n
  local label array key b new
  echo "   base and under test side by side (new/base):"
  echo "      sync latency: base $(sync_text base); new $(sync_text new)"
  while IFS='|' read -r label array key; do
    b=$(figure "$array" "base/$key")
    new=$(figure "$array" "new/$key")
    [ -n "$b$new" ] || continue
    printf '      %-40s base %10s   new %10s   %s\n' "$label" "${b:--}" "${new:--}" "$(over "$new" "$b")"
  done < <(cells "$1")
}

summary() {  # title
  local n b key line
  for n in $stations_list; do
    echo_rate=${rate[echo/$n/-/-]:-0}
    echo
    echo "== summary$1, $n stations (ratios to the echo ceiling of this run, $echo_rate round trips/s, and to the Node reference)"
    for b in $builds; do
      echo "   $(build_label "$b")sync latency (4 KiB + fdatasync on the database's filesystem): $(sync_text "$b")"
    done
    [ -n "${rate[layer/$n/ocpp1.6/Heartbeat]:-}" ] &&
      echo "   OCPP layer alone: ${rate[layer/$n/ocpp1.6/Heartbeat]}/s ($(ratio "${rate[layer/$n/ocpp1.6/Heartbeat]}" "$echo_rate"))"
    for version in $versions; do
      for mode in $modes; do
        node_key=node/$n/$version/$mode
        if [ -n "${rate[$node_key]:-}" ]; then
          line="   Node $version $mode: ${rate[$node_key]} round trips/s, p99 ${p99[$node_key]} ms"
          [ "$mode" = Session ] && line="$line, ${rate[node/$n/$version/sessions]} sessions/s"
          echo "$line"
        fi
        for b in $builds; do
          key=$b/$version/$n
          [ -n "${rate[$key/$mode]:-}" ] || continue
          line="   $(build_label "$b")$version $mode: ${rate[$key/$mode]} round trips/s ($(ratio "${rate[$key/$mode]}" "$echo_rate")"
          line="$line, $(times "${rate[$key/$mode]}" "${rate[$node_key]:-}") Node), p99 ${p99[$key/$mode]} ms"
          [ "$mode" = Session ] && line="$line, ${rate[$key/sessions]} sessions/s ($(times \
            "${rate[$key/sessions]}" "${rate[node/$n/$version/sessions]:-}") Node)"
          echo "$line"
          [ -n "${use[$key/$mode]:-}" ] && echo "      ${use[$key/$mode]}"
        done
      done
      for b in $builds; do
        key=$b/$version/$n
        [ -n "${paced[$key]:-}" ] &&
          echo "   $(build_label "$b")$version Session paced at half rate for ${paced_seconds}s after the burst, ${paced[$key]}"
        if [ -n "${p99[$key/half]:-}" ]; then
          echo "   $(build_label "$b")$version Heartbeat at half rate: p99 ${p99[$key/half]} ms"
        fi
      done
    done
    if [ -n "$base_bin" ]; then side_by_side "$n"; fi
  done
}

# Each round's figures are kept as round|key; the medians come from them.
declare -A all_rate all_p99 all_peak all_sync
keep_round() {  # round
  local k
  for k in "${!rate[@]}"; do all_rate[$1|$k]=${rate[$k]}; done
  for k in "${!p99[@]}"; do all_p99[$1|$k]=${p99[$k]}; done
  for k in "${!peak[@]}"; do all_peak[$1|$k]=${peak[$k]}; done
  for k in "${!sync[@]}"; do all_sync[$1|$k]=${sync[$k]}; done
}
of_rounds() {  # array key: the key's figure in every round
  local -n from=$1
  local r
  for r in $(seq "$rounds"); do echo "${from[$r|$2]:-}"; done
}
# Per round, a figure over its reference of the same round (100 x for a share).
ratios_in() {  # array key reference-key scale
  local -n figures=$1
  local r o e
  for r in $(seq "$rounds"); do
    o=${figures[$r|$2]:-}
    e=${figures[$r|$3]:-}
    if [ -n "$o" ] && [ -n "$e" ]; then
      awk -v o="$o" -v e="$e" -v s="$4" 'BEGIN { if (e > 0) printf "%.4f\n", s * o / e }'
    fi
  done
}
ratios_of_rounds() { ratios_in all_rate "$@"; }
# "1.04x (1.02/1.05/1.04)": the median of the rounds' ratios, then each.
ratio_of_medians() {  # array key reference-key
  local m
  m=$(median $(ratios_in "$1" "$2" "$3" 1))
  [ "$m" = - ] && { echo "-"; return; }
  printf '%.2fx (%s)' "$m" "$(ratios_in "$1" "$2" "$3" 1 | awk '{ printf "%s%.2f", (NR > 1 ? "/" : ""), $1 }')"
}
in_rounds() { printf '%s (%s)' "$(median $(of_rounds "$1" "$2"))" "$(of_rounds "$1" "$2" | paste -sd/)"; }
summary_of_medians() {
  local n version mode key echo_key node_key line b label array
  for n in $stations_list; do
    echo_key=echo/$n/-/-
    echo
    echo "== medians of $rounds rounds, $n stations (echo ceiling $(median $(of_rounds all_rate "$echo_key")) round trips/s;" \
         "ratios: the median of each round's ratio to its own references)"
    for b in $builds; do
      echo "   $(build_label "$b")sync latency: median $(in_rounds all_sync "$b/median") ms, p99 $(in_rounds all_sync "$b/p99") ms"
    done
    for version in $versions; do
      for mode in $modes; do
        key=new/$version/$n/$mode
        node_key=node/$n/$version/$mode
        if [ -n "$(of_rounds all_rate "$node_key" | tr -d '\n')" ]; then
          echo "   Node $version $mode: $(median $(of_rounds all_rate "$node_key")) round trips/s" \
               "(rounds: $(of_rounds all_rate "$node_key" | paste -sd/)), p99 $(median $(of_rounds all_p99 "$node_key")) ms"
        fi
        [ -n "$(of_rounds all_rate "$key" | tr -d '\n')" ] || continue
        line="   $(build_label new)$version $mode: $(median $(of_rounds all_rate "$key")) round trips/s"
        line="$line (rounds: $(of_rounds all_rate "$key" | paste -sd/));"
        line="$line $(printf '%.1f' "$(median $(ratios_of_rounds "$key" "$echo_key" 100))")% of echo,"
        if [ "$node_peer" -eq 1 ]; then
          line="$line $(median $(ratios_of_rounds "$key" "$node_key" 1))x Node"
          line="$line (rounds: $(ratios_of_rounds "$key" "$node_key" 1 | awk '{ printf "%s%.2f", (NR > 1 ? "/" : ""), $1 }')),"
        fi
        line="$line p99 $(median $(of_rounds all_p99 "$key")) ms (rounds: $(of_rounds all_p99 "$key" | paste -sd/))"
        if [ "$mode" = Session ] && [ "$node_peer" -eq 1 ]; then
          line="$line; sessions $(median $(ratios_of_rounds "new/$version/$n/sessions" "node/$n/$version/sessions" 1))x Node"
        fi
        echo "$line"
      done
      key=new/$version/$n/paced
      if [ -n "$(of_rounds all_p99 "$key" | tr -d '\n')" ]; then
        echo "   $(build_label new)$version Session paced: p99 $(in_rounds all_p99 "$key") ms, max $(in_rounds all_peak "$key") ms"
      fi
    done
    if [ -n "$base_bin" ]; then
      echo "   base and under test side by side: medians (rounds), new/base the median of each round's ratio (rounds):"
      while IFS='|' read -r label array key; do
        [ -n "$(of_rounds "all_$array" "base/$key" | tr -d '\n')$(of_rounds "all_$array" "new/$key" | tr -d '\n')" ] ||
          continue
        printf '      %-40s base %s   new %s   %s\n' "$label" "$(in_rounds "all_$array" "base/$key")" \
          "$(in_rounds "all_$array" "new/$key")" "$(ratio_of_medians "all_$array" "new/$key" "base/$key")"
      done < <(cells "$n")
    fi
  done
}

if [ "$idle_only" -eq 0 ]; then
  for round in $(seq "$rounds"); do
    rate=() p99=() peak=() use=() paced=() sync=()
    title=""
    if [ "$rounds" -gt 1 ]; then
      title=", round $round of $rounds"
      echo
      echo "== round $round of $rounds"
    fi
    measure_round
    summary "$title"
    keep_round "$round"
  done
  if [ "$rounds" -gt 1 ]; then summary_of_medians; fi
fi

if [ "$idle_stations" -gt 0 ]; then
  for b in $builds; do
    echo
    echo "== velkora-csms-server$([ -z "$base_bin" ] || echo " ($b)"), ocpp1.6, $idle_stations booted idle stations"
    probe_sync "$b"
    dir=$work/idle-$b
    port=$(free_port)
    start_real "$dir" "$port" "${build_bin[$b]}"
    # Stations come from 127.0.0.1..50: the default limit on new connections per address and minute holds.
    out=$(load "$port" --stations "$idle_stations" --boot --version ocpp1.6 --action Idle --id-prefix IDLE- \
               --sources 50 --connect-parallel 64 --idle 3) || true
    stop_server
    echo "$out" | sed 's/^/   /'
    machine
  done
fi
