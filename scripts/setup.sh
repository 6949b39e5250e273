#!/usr/bin/env bash
# Installs what is missing; safe to run again.
#   scripts/setup.sh --run   what building and running the application needs (scripts/run.sh)
#   scripts/setup.sh         that, and everything the tests, fuzzing and benchmarks need (scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=test
case "${1:-}" in
  --run) mode=run ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--run]" >&2; exit 2 ;;
esac

# Building and running: the server, and the desktop application (GTK/WebKit shell, tray, updater).
packages=(
  cmake ninja-build ccache g++ pkg-config git
  # the build generates the OCPP message records (tools/gen_ocpp_messages.py)
  python3
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libtomlplusplus-dev
  libsqlitecpp-dev libsqlite3-dev sqlite3 libfmt-dev libjwt-dev libssl-dev libcrypt-dev
  libicu-dev libnghttp2-dev
  # malloc of the server and the desktop app (VELKORA_ALLOCATOR, jemalloc by default)
  libjemalloc-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev libcurl4-openssl-dev
  libsodium-dev libbrotli-dev libx11-dev
)
# Node projects the build embeds: the dashboard, Swagger UI; and tools/ocpp_schemas, the OCPP schema
# bundles the build generates the message records from.
node_projects=(dashboard tools/swagger-ui tools/ocpp_schemas)

if [ "$mode" = test ]; then
  packages+=(
    libgtest-dev libgmock-dev
    # the other malloc, for comparing
    libmimalloc-dev
    # fuzzing: libFuzzer with ASan and UBSan
    clang-16 libfuzzer-16-dev libclang-rt-16-dev
    # the desktop tests under Xvfb, and the updater's signed test builds
    xvfb xauth dbus-x11 minisign openssl
    # HTTP/2 cleartext checks against the API port with a real client (curl built with nghttp2)
    curl
    # headless browser (and the emoji font of its language flags) for the page tests
    chromium fonts-noto-color-emoji
  )
  node_projects+=(tests/e2e tests/openapi)
fi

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

# The dashboard is built with Node.js 20 or later; Debian 12's own nodejs package is 18.
node_major=0
if command -v node >/dev/null 2>&1; then
  node_version="$(node --version 2>/dev/null || true)"
  node_major="${node_version#v}"
  node_major="${node_major%%.*}"
  [[ "$node_major" =~ ^[0-9]+$ ]] || node_major=0
fi
if ((node_major < 20)) || ! command -v npm >/dev/null 2>&1; then
  found="$(command -v node >/dev/null 2>&1 && node --version 2>/dev/null || echo none)"
  cat >&2 <<EOF
setup: Node.js 20 or later (with npm) is needed to build the dashboard; found: ${found}.
       Debian 12's nodejs package is 18. Install Node.js 20 or later (for example the nodejs
       package of deb.nodesource.com, or nvm), make sure 'node --version' shows v20 or later,
       then run this script again.
EOF
  if [ "$mode" = test ]; then exit 1; fi
  echo "setup: going on without the dashboard (the headless server does not need it)." >&2
  # The server's build still reads the OCPP schema bundles of an npm package; any npm installs
  # them (Debian's own when there is none).
  if ! command -v npm >/dev/null 2>&1; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "setup: installing npm"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends npm
  fi
  node_projects=(tools/ocpp_schemas)
fi

# Node projects: install from their lock files.
for dir in "${node_projects[@]}"; do
  if [ -f "$dir/package.json" ]; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
