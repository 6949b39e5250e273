# Shared by the benchmark drivers: the server under test is started by the caller into $server_pid.

# Stops the server: TERM, then KILL after `$1` tries of 50 ms (default 200).
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq "${1:-200}"); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}

# Below the kernel's ephemeral range: the load's thousands of client sockets take ports from there,
# and a listener can't bind a port that a client socket holds.
free_port() {
  local p
  for _ in $(seq 100); do
    p=$(( 10000 + RANDOM % 20000 ))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  echo "$(basename "$0"): no free port" >&2
  exit 1
}

# Writes "$work/config.toml": loopback ports $api and $ws, the database in $work, the admin
# password `$1`, no API rate limit to speak of.
write_api_config() {
  cat >"$work/config.toml" <<EOF
[server]
api_host = "127.0.0.1"
api_port = $api
ws_host = "127.0.0.1"
ws_port = $ws

[database.sqlite]
path = "$work/ocpp.db"

[admin]
password = "$1"

[rate_limit]
api_requests_per_minute = 100000000
EOF
  chmod 600 "$work/config.toml"
}

# Starts $server_bin on cpus $server_cpus with "$work/config.toml" into $server_pid and waits
# until port $api takes connections.
start_server() {
  # shellcheck disable=SC2046  # the unset options are words
  env -u VELKORA_LOG $(env | awk -F= '/^OCPP_/ { printf "-u %s ", $1 }') \
    taskset -c "$server_cpus" "$server_bin" --config "$work/config.toml" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 2400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$api") 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$(basename "$0"): the server did not start" >&2
  tail -20 "$work/server.log" >&2
  exit 1
}
