#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, builds it, then:
#   run    builds only the window and starts it through its launcher, as the
#          desktop entry does
#   test   runs every test
#   build  only builds
#   asan   runs every test built with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan   runs the engine, log, ring buffer and window run tests built with ThreadSanitizer
#   fuzz   builds the libFuzzer targets with clang-16 and runs each for a while
#          (VORL_FUZZ_SECONDS, 30 by default)
# The sanitizer and fuzz builds live in build-asan, build-tsan and build-fuzz.
# VORL_BUILD_DIR chooses the plain build's directory (build); VORL_JOBS the
# number of parallel jobs of the builds and tests (the number of cores).
set -euo pipefail

mode=${1:-}
case "$mode" in
  run|test|build|asan|tsan|fuzz) ;;
  *) echo "usage: $0 run|test|build|asan|tsan|fuzz" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORL_BUILD_DIR:-$root/build}
jobs=${VORL_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: VORL_JOBS must be a whole number of parallel jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi

packages=(
  build-essential cmake pkg-config
  libssl-dev                          # MD5 and RC4 (libcrypto)
  qtbase5-dev                         # the window
  nlohmann-json3-dev                  # settings file parser
  libgtest-dev libgmock-dev           # unit tests
  libbenchmark-dev                    # benchmarks
  fonts-wqy-microhei                  # the window's labels are Chinese
  clang-format                        # the formatting check among the tests
  scdoc                               # the man pages
  man-db bash-completion              # the man page and completion tests
  dpkg-dev file lintian               # the Debian package (scripts/package.sh)
)
if [ "$mode" = fuzz ]; then
  packages+=(clang-16 libclang-rt-16-dev)  # libFuzzer and clang's sanitizer runtimes
fi

# Another install (unattended upgrades, a second terminal) may hold the package
# manager's lock for a while: wait up to this many seconds for it.
lock_wait=${VORL_APT_LOCK_WAIT:-600}

# apt-get update has no lock timeout of its own: retry while the lock is held.
apt_update() {
  local waited=0 out
  until out=$("${sudo[@]}" env LC_ALL=C apt-get update -q 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || ((waited >= lock_wait)); then
      printf '%s\n' "$out" >&2
      return 1
    fi
    ((waited > 0)) || echo "waiting for another package install to finish ..." >&2
    sleep 5
    waited=$((waited + 5))
  done
  printf '%s\n' "$out"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  apt_update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" \
    install -y -q --no-install-recommends "${missing[@]}"
fi

werror=OFF
[ "${CI:-}" = true ] && werror=ON

supp=$root/tests/sanitizers
# Every sanitizer report ends the process with a failure; the suppression files
# hold only reports from outside the project's code. Qt is built without frame
# pointers, so leaks are unwound the slow way to match the suppressions. Frames
# are kept after their return, so that a pointer kept past its frame is caught.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:abort_on_error=0
export LSAN_OPTIONS=suppressions=$supp/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1

case "$mode" in
  # The window alone: its launcher and settings file are written when configuring.
  run)
    cmake -S "$root" -B "$build" -DVORL_WERROR=$werror
    cmake --build "$build" -j "$jobs" --target vorl
    ;;
  test|build)
    cmake -S "$root" -B "$build" -DVORL_WERROR=$werror
    cmake --build "$build" -j "$jobs"
    ;;
  asan|tsan)
    cd "$root"
    cmake --preset "$mode" -DVORL_WERROR=$werror
    cmake --build --preset "$mode" -j "$jobs"
    ;;
  fuzz)
    cd "$root"
    cmake --preset fuzz -DVORL_WERROR=$werror
    cmake --build --preset fuzz -j "$jobs"
    ;;
esac

case "$mode" in
  # The launcher, as the desktop entry does: the window in its state directory.
  run) exec "$build/main/vorlantexium" ;;
  test) cd "$build" && ctest --output-on-failure -j "$jobs" ;;
  asan) cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" ;;
  tsan)
    cd "$root/build-tsan"
    ctest --output-on-failure -j "$jobs" -L '^(alg|loggo|rbuffergo)$'
    ctest --output-on-failure -R '^main_run$'
    ;;
  fuzz) "$root/tests/fuzz/run.sh" "$root/build-fuzz" "${VORL_FUZZ_SECONDS:-30}" ;;
esac
