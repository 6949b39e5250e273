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
