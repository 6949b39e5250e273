#!/usr/bin/env bash
# Builds and starts the desktop application; with --headless, or when there is no display, the
# headless server instead (velkora-csms-server [--config PATH]).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null

headless=0
args=()
for a in "$@"; do
  if [ "$a" = "--headless" ]; then headless=1; else args+=("$a"); fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

if [ "$headless" = 0 ]; then
  cmake --build --preset default --target ampdeck
  exec build/ampdeck
fi

cmake --build --preset default --target velkora-csms-server
config="${VELKORA_CONFIG:-}"
if [ -n "$config" ]; then
  exec build/velkora-csms-server --config "$config" "${args[@]}"
fi
exec build/velkora-csms-server "${args[@]}"
