#!/usr/bin/env bash
# Long fuzzing runs: every target (or the ones named) for SECONDS each (default 600), one after
# another, reporting executions and crashes. CI runs the same targets briefly through ctest.
#   bench/fuzz.sh [-t SECONDS] [-j PARALLEL] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=600
parallel=1
while getopts "t:j:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
dir="${VELKORA_FUZZ_DIR:-$root/build/fuzz}"
"$root/fuzz/fuzz.sh" build "$dir"
targets=("$@")
((${#targets[@]})) || mapfile -t targets < <(cd "$root/fuzz/corpus" && ls)

run_one() {
  local target="$1" log="$dir/$1.long.log" status=0
  "$root/fuzz/fuzz.sh" run "$dir" "$target" "-$seconds" > "$log" 2>&1 || status=$?
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  if ((status == 0)); then
    echo "$target: $runs executions in ${seconds}s, no crash"
  else
    echo "$target: FAILED after $runs executions (see $log and $dir/artifacts/)"
  fi
  return "$status"
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
