#!/usr/bin/env bash
# Builds and starts the desktop application; with --headless, or when there is no display, the
# headless server instead. Other arguments go to the program: [--config PATH] (or VELKORA_CONFIG).
# Installs only what building and running need (scripts/setup.sh --run) and builds in build-run/
# without the tests; scripts/test.sh is the one for tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --run
cmake --preset run >/dev/null

headless=0
args=()
for a in "$@"; do
  if [ "$a" = "--headless" ]; then headless=1; else args+=("$a"); fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
if [ -n "${VELKORA_CONFIG:-}" ]; then args=(--config "$VELKORA_CONFIG" "${args[@]}"); fi

if [ "$headless" = 0 ]; then
  cmake --build --preset run --target ampdeck
  exec build-run/ampdeck "${args[@]}"
fi

cmake --build --preset run --target velkora-csms-server
exec build-run/velkora-csms-server "${args[@]}"
