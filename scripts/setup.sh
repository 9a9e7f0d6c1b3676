#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, builds it, then either
# starts the window ("run") or runs every test ("test").
set -euo pipefail

mode=${1:-}
case "$mode" in
  run|test|build) ;;
  *) echo "usage: $0 run|test|build" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORL_BUILD_DIR:-$root/build}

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
  dpkg-dev file                       # the Debian package (scripts/package.sh)
)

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
cmake -S "$root" -B "$build" -DVORL_WERROR=$werror
cmake --build "$build" -j "$(nproc)"

case "$mode" in
  # The launcher, as the desktop entry does: the window in its state directory.
  run) exec "$build/main/vorlantexium" ;;
  test) cd "$build" && ctest --output-on-failure -j "$(nproc)" ;;
esac
