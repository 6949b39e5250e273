#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in a tree of their own and runs them.
#   fuzz/fuzz.sh build DIR                      configure and build into DIR
#   fuzz/fuzz.sh run DIR TARGET RUNS|-SECONDS  one target from its seed corpus: RUNS inputs, or
#                                               -SECONDS of wall time; new inputs go to DIR/work
# A crash leaves its input in DIR/artifacts/ and fails the run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmd="${1:?build|run}"
dir="${2:?build directory}"

case "$cmd" in
  build)
    cxx="${VELKORA_FUZZ_CXX:-$(command -v clang++-16 || true)}"
    [ -n "$cxx" ] || { echo "fuzz: clang++-16 not found (scripts/setup.sh installs it)" >&2; exit 1; }
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
      cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" > "$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; exit 1; }
    fi
    cmake --build "$dir" -j "${VELKORA_FUZZ_JOBS:-2}"
    ;;
  run)
    target="${3:?target}"
    amount="${4:?runs, or -seconds}"
    mkdir -p "$dir/work/$target" "$dir/artifacts"
    limit=(-runs="$amount")
    [[ "$amount" == -* ]] && limit=(-max_total_time="${amount#-}")
    exec "$dir/$target" "${limit[@]}" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$target-" "$dir/work/$target" "$here/corpus/$target"
    ;;
  *) echo "fuzz: unknown command $cmd" >&2; exit 2 ;;
esac
