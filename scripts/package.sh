#!/usr/bin/env bash
# Builds the Debian package, the man pages with it, in a build directory of
# its own configured for /usr, and checks it: the files it holds, that its
# Depends name the package of every library the programs link, and that
# lintian finds no error in it.
#   scripts/package.sh           build and check (changes nothing on the system)
#   scripts/package.sh install   also install it with apt, try it, and remove it
#   scripts/package.sh lint DEB  only the lintian check of DEB
# VORL_JOBS sets the build's parallel jobs (the number of cores).
set -euo pipefail

mode=${1:-check}
case "$mode" in
  check|install) ;;
  lint) [ $# = 2 ] || { echo "usage: $0 lint DEB" >&2; exit 2; } ;;
  *) echo "usage: $0 [install | lint DEB]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../tests/packaging/check.sh
source "$root/tests/packaging/check.sh"

# Any error lintian reports fails the check; its other findings are shown.
lint() {
  local out status
  if ! command -v lintian >/dev/null; then
    check false "lintian is not installed: scripts/setup.sh installs it"
    return
  fi
  # Its findings go to standard output; standard error says that it runs as root.
  out=$(lintian --fail-on error "$1" 2>/dev/null) && status=0 || status=$?
  [ -z "$out" ] || printf '%s\n' "$out"
  check '[ "$status" = 0 ] && ! grep -q "^E: " <<<"$out"' "lintian finds errors in $1 (status $status)"
}

if [ "$mode" = lint ]; then
  lint "$2"
  finish
  exit
fi

build=${VORL_PACKAGE_BUILD_DIR:-$root/build-package}
werror=OFF
[ "${CI:-}" = true ] && werror=ON

# The build type of the tested build (optimized, then stripped by CPack): ship what the tests ran.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DVORL_BUILD_BENCH=OFF -DVORL_WERROR=$werror >/dev/null
cmake --build "$build" -j "${VORL_JOBS:-$(nproc)}"
rm -f "$build"/vorlantexium_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/vorlantexium_*.deb)
deb=${debs[0]}
echo "built $deb"

lint "$deb"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/vorl /usr/bin/vorl-cli /usr/bin/vorlantexium /etc/vorlantexium/vorl.conf \
  /usr/share/applications/vorlantexium.desktop \
  /usr/share/icons/hicolor/scalable/apps/vorlantexium.svg \
  /usr/share/man/man1/vorl.1.gz /usr/share/man/man1/vorl-cli.1.gz \
  /usr/share/man/man1/vorlantexium.1.gz /usr/share/bash-completion/completions/vorl-cli \
  /usr/share/doc/vorlantexium/README.md /usr/share/doc/vorlantexium/copyright \
  /usr/share/doc/vorlantexium/changelog.gz; do
  check 'grep -qxF "$path" <<<"$contents"' "the package lacks $path"
done
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
check 'grep -qxF /etc/vorlantexium/vorl.conf <<<"$conffiles"' \
  "the installation's settings file is not a conffile"

# Every library the programs need must come from a package named in Depends.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# The package names of Depends, one a line, alternatives included.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g')
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb --extract "$deb" "$stage"
ldconfig -p >"$stage/libraries"
for program in vorl vorl-cli; do
  for library in $(objdump -p "$stage/usr/bin/$program" | awk '/NEEDED/ {print $2}'); do
    path=$(awk -v lib="$library" '$1 == lib && /x86-64|64bit/ {print $NF}' "$stage/libraries" | head -1)
    check '[ -n "$path" ]' "$program needs $library, which is not on this system"
    [ -n "$path" ] || continue
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) ||
      owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    check '[ -n "$owner" ] && grep -qxF "$owner" <<<"$depends_names"' \
      "$program needs $library (package '$owner'), which Depends does not name"
  done
done

# The installed programs, tried in a scratch directory as a user would.
try_installed() {
  local try out status
  try=$(mktemp -d)
  cd "$try"
  check 'vorl-cli --version | grep -qx "vorl-cli [0-9.]*"' "vorl-cli --version"
  mkdir in && echo hello >in/a.txt
  # Its log in the scratch directory, not in the state of whoever packages it.
  check 'XDG_STATE_HOME=$try/state VORL_PASSWORD=pw vorl-cli seal in sealed -q >/dev/null' \
    "the installed vorl-cli seal"
  check 'XDG_STATE_HOME=$try/state VORL_PASSWORD=pw vorl-cli open sealed back -q >/dev/null' \
    "the installed vorl-cli open"
  check 'cmp -s in/a.txt back/a.txt' "the installed vorl-cli does not round-trip"
  check 'man -w vorl-cli >/dev/null && man -w vorlantexium >/dev/null' "man pages not found"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM vorlantexium 2>&1) && status=0 || status=$?
  check '[ "$status" = 1 ] && grep -q "no display" <<<"$out"' "the launcher without a display: $out"
  HOME=$try QT_QPA_PLATFORM=offscreen timeout 3 vorlantexium >/dev/null 2>&1 && status=0 || status=$?
  check '[ "$status" = 124 ]' "the installed window ended by itself (status $status)"
  check '[ -d "$try/.local/state/vorlantexium" ]' "the launcher made no state directory"
  cd /
  rm -rf "$try"
}

if [ "$mode" = install ]; then
  if dpkg-query -W -f='${Status}' vorlantexium 2>/dev/null | grep -q "install ok installed"; then
    check false "vorlantexium is installed already; remove it first"
  else
    apt_get() { env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
    trap 'apt_get purge vorlantexium >/dev/null; rm -rf "$stage"' EXIT
    apt_get install --no-install-recommends "$deb" >/dev/null
    try_installed
  fi
fi

finish
