#!/usr/bin/env bash
# scripts/setup.sh with stand-ins for the package manager, cmake and ctest that
# write down how they are called: which targets each mode builds, with how many
# parallel jobs, and what it starts.
# Usage: setup_test.sh SETUP_SCRIPT
set -uo pipefail

setup=$1
# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/build/main"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$scratch" >"$scratch/bin/$tool"
done
printf '#!/bin/sh\necho 7\n' >"$scratch/bin/nproc"
# Every package counts as installed: nothing is installed for real.
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho "launcher $*" >>"%s/calls"\n' "$scratch" >"$scratch/build/main/vorlantexium"
chmod +x "$scratch"/bin/* "$scratch/build/main/vorlantexium"

# The calls of one setup.sh run, one a line, with the source and build
# directories written as SRC and BUILD; its status last.
calls() {
  rm -f "$scratch/calls"
  env -u CI PATH="$scratch/bin:$PATH" VORL_BUILD_DIR="$scratch/build" "$@" "$setup" "$mode" \
    >"$scratch/out" 2>&1
  local status=$?
  [ -f "$scratch/calls" ] && sed -e "s|$scratch/build|BUILD|g" -e "s|$root|SRC|g" "$scratch/calls"
  echo "status $status"
}
root=$(cd "$(dirname "$setup")/.." && pwd)

configure="cmake -S SRC -B BUILD -DVORL_WERROR=OFF"
# mode | environment | expected calls, separated by ";"
cases=(
  "run|env -u VORL_JOBS|$configure;cmake --build BUILD -j 7 --target vorl;launcher ;status 0"
  "run|env VORL_JOBS=3|$configure;cmake --build BUILD -j 3 --target vorl;launcher ;status 0"
  "build|env VORL_JOBS=2|$configure;cmake --build BUILD -j 2;status 0"
  "test|env -u VORL_JOBS|$configure;cmake --build BUILD -j 7;ctest --output-on-failure -j 7;status 0"
  "test|env VORL_JOBS=1|$configure;cmake --build BUILD -j 1;ctest --output-on-failure -j 1;status 0"
  "build|env VORL_JOBS=0|status 2"
  "build|env VORL_JOBS=many|status 2"
  "build|env VORL_JOBS=|$configure;cmake --build BUILD -j 7;status 0"
)
for row in "${cases[@]}"; do
  IFS='|' read -r mode environment want <<<"$row"
  # shellcheck disable=SC2086 # the environment column is words on purpose
  got=$(calls $environment | paste -sd ';')
  check '[ "$got" = "$want" ]' "$mode with $environment: got '$got', expected '$want' ($(cat "$scratch/out"))"
done
mode=build
calls env VORL_JOBS=many >/dev/null
check 'grep -q "VORL_JOBS" "$scratch/out"' "a bad VORL_JOBS is not named: $(cat "$scratch/out")"

finish
