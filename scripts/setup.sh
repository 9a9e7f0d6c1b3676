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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -DVORL_WERROR=$werror
cmake --build "$build" -j "$(nproc)"

case "$mode" in
  run) exec "$build/main/vorl" ;;
  test) cd "$build" && ctest --output-on-failure -j "$(nproc)" ;;
esac
