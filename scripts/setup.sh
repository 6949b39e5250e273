#!/usr/bin/env bash
# Installs what the build and the tests need; safe to run again (installs only what is missing).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build ccache g++ pkg-config git
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libtomlplusplus-dev
  libsqlitecpp-dev libsqlite3-dev sqlite3 libspdlog-dev libfmt-dev libjwt-dev libssl-dev libcrypt-dev
  libhowardhinnant-date-dev libicu-dev libnghttp2-dev uuid-dev libgtest-dev libgmock-dev libbenchmark-dev
  # malloc of the server and the desktop app (VELKORA_ALLOCATOR); the other one for comparing
  libjemalloc-dev libmimalloc-dev
  # fuzzing: libFuzzer with ASan and UBSan
  clang-16 libfuzzer-16-dev libclang-rt-16-dev
)
# Desktop application (GTK/WebKit shell, tray, updater) and its tests under Xvfb.
packages+=(
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev libcurl4-openssl-dev
  libsodium-dev libbrotli-dev brotli xvfb xauth dbus-x11 minisign openssl libx11-dev
)
# HTTP/2 cleartext checks against the API port with a real client (curl built with nghttp2).
packages+=(libnghttp2-dev curl)
# Layout of the generated OCPP records (tools/gen_ocpp_messages.py runs it).
packages+=(clang-format)
# Headless browser (and the emoji font of its language flags) for the dashboard's end-to-end test.
packages+=(chromium fonts-noto-color-emoji)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node projects (end-to-end station client and friends): install from their lock files.
for dir in tests/e2e dashboard tools/swagger-ui tests/openapi; do
  if [ -f "$dir/package.json" ]; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
