#!/usr/bin/env bash
# The lintian step of scripts/package.sh: it fails on a package with errors,
# and the documentation files the build makes for the package (copyright,
# changelog) pass. Both packages are made here with dpkg-deb, in seconds.
# Usage: lintian_test.sh PACKAGE_SCRIPT BUILT_PACKAGING_DIR README VERSION MAINTAINER
set -uo pipefail

package=$1 built=$2 readme=$3 version=$4 maintainer=$5
# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# make_deb NAME MAINTAINER DOC_FILE...: a package of the doc files alone.
make_deb() {
  local name=$1 who=$2 tree=$scratch/$1
  shift 2
  mkdir -p "$tree/DEBIAN" "$tree/usr/share/doc/vorlantexium"
  [ $# = 0 ] || cp "$@" "$tree/usr/share/doc/vorlantexium/"
  cat >"$tree/DEBIAN/control" <<CONTROL
Package: vorlantexium
Version: $version
Architecture: all
Maintainer: $who
Section: utils
Priority: optional
Description: seal a directory tree into enciphered part files
 A test package that holds the documentation files only.
CONTROL
  dpkg-deb --root-owner-group --build "$tree" "$scratch/$name.deb" >/dev/null
}

make_deb broken "someone <someone@localhost>"
out=$("$package" lint "$scratch/broken.deb" 2>&1) && status=0 || status=$?
check '[ "$status" != 0 ]' "a package with lintian errors passes: $out"
check 'grep -q "bogus-mail-host" <<<"$out" && grep -q "no-copyright-file" <<<"$out"' \
  "lintian's errors are not shown: $out"

make_deb docs "$maintainer" "$built/copyright" "$built/changelog.gz" "$readme"
out=$("$package" lint "$scratch/docs.deb" 2>&1) && status=0 || status=$?
check '[ "$status" = 0 ]' "the package's documentation files have lintian errors: $out"
check '! grep -q "^E: " <<<"$out"' "lintian errors: $out"

finish
