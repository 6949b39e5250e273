#!/usr/bin/env bash
# Builds and starts the application. Until the desktop shell exists this runs the headless server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velkora-csms-server
config="${VELKORA_CONFIG:-}"
args=()
for a in "$@"; do [ "$a" = "--headless" ] || args+=("$a"); done
if [ -n "$config" ]; then
  exec build/velkora-csms-server --config "$config" "${args[@]}"
fi
exec build/velkora-csms-server "${args[@]}"
