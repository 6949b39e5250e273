#!/usr/bin/env bash
# OCPP WebSocket load benchmark: the OCPP server (with a handler that answers {}) side by side
# with a bare WebSocket echo server, the ceiling. Loopback only; every run ends by itself.
#   bench/run_ws.sh [stations=10000] [seconds=10] [threads=4]
set -euo pipefail
cd "$(dirname "$0")/.."

stations=${1:-10000}
seconds=${2:-10}
threads=${3:-4}
bin=build/bench
[ -x "$bin/ocpp_load" ] || cmake --build --preset default --target ocpp_load ws_echo ocpp_bench_server

# Each side holds one descriptor per station.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt $((stations + 512)) ]; then
  echo "run_ws: ulimit -n $(ulimit -n) is too low for $stations stations" >&2
  exit 1
fi

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT

start_server() {  # name port
  case "$1" in
    echo) "$bin/ws_echo" --port "$2" --threads "$threads" >/dev/null 2>&1 & ;;
    ocpp) "$bin/ocpp_bench_server" --port "$2" --threads "$threads" >/dev/null 2>&1 & ;;
  esac
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run_ws: $1 server did not start" >&2
  exit 1
}

load() {  # port extra-args...
  local port=$1
  shift
  "$bin/ocpp_load" --port "$port" --stations "$stations" --duration "$seconds" --threads "$threads" \
    --server-pid "$server_pid" "$@"
}

rate_of() { awk '/^round trips\/s:/ { print $3 }'; }

echo "== ceiling: WebSocket echo server, $stations stations, closed loop"
start_server echo 9410
echo_out=$(load 9410)
echo "$echo_out"
stop_server

echo
echo "== OCPP server, ocpp1.6, $stations stations, BootNotification then Heartbeat, closed loop"
start_server ocpp 9411
ocpp_out=$(load 9411 --boot --version ocpp1.6)
echo "$ocpp_out"
stop_server

echo_rate=$(rate_of <<<"$echo_out")
ocpp_rate=$(rate_of <<<"$ocpp_out")
half=$((ocpp_rate / 2))

echo
echo "== OCPP server, ocpp2.0.1, $stations stations, paced at half the closed-loop rate ($half/s)"
start_server ocpp 9412
load 9412 --boot --version ocpp2.0.1 --rate "$half" --idle 0.5
stop_server

echo
awk -v o="$ocpp_rate" -v e="$echo_rate" 'BEGIN { printf "OCPP round trips are %.0f%% of the echo ceiling (%d vs %d per second)\n", 100 * o / e, o, e }'
