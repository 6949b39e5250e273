#!/usr/bin/env bash
# The operator's screen at thousands of stations: the desktop window (the test shell, which is the
# desktop app with a page-script hook) under Xvfb with N booted idle OCPP 1.6 stations that keep
# answering the server's pings. bench/screen_probe.js drives the dashboard and reports page draw
# times, the longest block of the page's thread during refreshes and the bytes polled; this script
# adds the web process's RSS and the CPU share of the app's two processes with the home page idle.
#   bench/run_screen.sh [--stations "1000 3000"] [--shell PATH] [--load PATH] [--idle-seconds 30]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=bench/server_lib.sh
source "$here/server_lib.sh"

stations="1000 3000"
shell_bin="$root/build/tests/desktop/ampdeck-test-shell"
load_bin="$root/build/bench/ocpp_load"
idle_seconds=30
while [ $# -gt 0 ]; do
  case "$1" in
    --stations) stations=$2; shift 2 ;;
    --shell) shell_bin=$2; shift 2 ;;
    --load) load_bin=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/velkora-screen.XXXXXX)
app_pid=""
app=""
load_pid=""
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null || true
  # The app itself: xvfb-run does not pass a signal on.
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
# The app is the test shell under xvfb-run and dbus-run-session; its web view runs in WebKitWebProcess.
find_app() { pgrep -n -f "^$shell_bin" || true; }
find_web() {
  local p
  for p in $(descendants "$1"); do
    if tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q WebKitWebProcess; then echo "$p"; return; fi
  done
}
rss_mb() { awk -v k="$2" '$1 == k":" { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null; }
wait_line() {  # text log seconds
  for _ in $(seq $(( $3 * 10 ))); do grep -q "$1" "$2" && return 0; sleep 0.1; done
  echo "timed out waiting for '$1' in $2" >&2
  tail -20 "$2" >&2
  return 1
}

for n in $stations; do
  dir="$work/$n"
  mkdir -p "$dir/home/config/velkora-csms"
  api=$(free_port)
  ws=$(free_port)
  cat >"$dir/home/config/velkora-csms/config.toml" <<EOF
[server]
api_host = "127.0.0.1"
api_port = $api
ws_host = "127.0.0.1"
ws_port = $ws

[database.sqlite]
path = "$dir/ocpp.db"

[admin]
username = "admin"
password = "screen-bench-admin-pw"
EOF
  chmod 600 "$dir/home/config/velkora-csms/config.toml"
  probe="$dir/probe.js"
  { echo "const BENCH = {username: 'admin', password: 'screen-bench-admin-pw', stations: $n};"; cat "$here/screen_probe.js"; } >"$probe"
  log="$dir/app.log"
  mkdir -p "$dir/home/run" && chmod 700 "$dir/home/run"
  : >"$log"
  env -u VELKORA_LOG $(env | awk -F= '/^OCPP_/ { printf "-u %s ", $1 }') \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" XDG_DATA_HOME="$dir/home/data" \
    XDG_CACHE_HOME="$dir/home/cache" XDG_RUNTIME_DIR="$dir/home/run" \
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
      "$shell_bin" --show --page-script "$probe" >"$log" 2>&1 &
  app_pid=$!
  wait_line "Server started" "$log" 120
  app=$(find_app)
  "$load_bin" --port "$ws" --stations "$n" --boot --action Idle --idle 100000 --sources $(( n / 40 < 8 ? 8 : n / 40 )) \
    --connect-parallel 64 --id-prefix "SCREEN-" >"$dir/load.log" 2>&1 &
  load_pid=$!
  wait_line "VELKORA-BENCH {\"name\":\"booted\"" "$log" 600
  web=$(find_web "$app")
  wait_line "VELKORA-BENCH {\"name\":\"idle-begin\"" "$log" 300
  a0=$(ticks "$app"); w0=$(ticks "$web")
  sleep "$idle_seconds"
  a1=$(ticks "$app"); w1=$(ticks "$web")
  hz=$(getconf CLK_TCK)
  wait_line "VELKORA-BENCH {\"name\":\"rss-now\"" "$log" 600
  rss=$(rss_mb "$web" VmRSS); hwm=$(rss_mb "$web" VmHWM); app_rss=$(rss_mb "$app" VmRSS)
  wait_line "VELKORA-BENCH {\"name\":\"done\"" "$log" 60
  echo "== $n stations ($(basename "$shell_bin"), $(uptime | sed 's/.*load average/load average/'))"
  grep -o 'VELKORA-BENCH .*' "$log" | sed 's/^VELKORA-BENCH //' |
    grep -v '"name":"\(idle-begin\|idle-end\|rss-now\|done\|booted\)"' | sed 's/^/   /'
  awk -v a=$(( a1 - a0 )) -v w=$(( w1 - w0 )) -v s="$idle_seconds" -v hz="$hz" \
    'BEGIN { printf "   idle home page CPU over %d s: app %.1f %%, web process %.1f %% of a core\n", s, 100 * a / hz / s, 100 * w / hz / s }'
  echo "   web process RSS after the monitoring page: $rss MB (peak $hwm MB); app RSS $app_rss MB"
  kill "$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true; load_pid=""
  kill -TERM "$app" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true; app_pid=""; app=""
done
