#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, one after another.
# Each target's log and any input that crashed it are left in BUILD/fuzz-logs;
# new inputs found on the way go to BUILD/fuzz-corpus, never into the tree.
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
logs=$build/fuzz-logs
mkdir -p "$logs"

failed=()
for target in "$build"/tests/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  corpus=$build/fuzz-corpus/$name
  mkdir -p "$corpus"
  log=$logs/$name.log
  echo "fuzzing $name for ${seconds}s"
  if "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$logs/$name-" "$corpus" "$here/${name}_seeds" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" || true
  else
    failed+=("$name")
    tail -n 40 "$log"
    echo "fuzz target $name failed; log: $log; input: $(ls "$logs/$name-"* 2>/dev/null)"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
