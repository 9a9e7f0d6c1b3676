#!/usr/bin/env bash
# "cmake --install" of a build, staged with DESTDIR: every piece lands where
# the configured directories say, and the desktop entry starts what is there.
# Usage: install_test.sh BUILD_DIR BINDIR MANDIR DATADIR SETTINGS_FILE (all absolute)
set -uo pipefail

build=$1 bindir=$2 mandir=$3 datadir=$4 settings=$5
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if ! DESTDIR=$stage cmake --install "$build" >"$stage.log" 2>&1; then
  cat "$stage.log"
  rm -f "$stage.log"
  echo "0 passed, 1 failed"
  exit 1
fi
rm -f "$stage.log"

# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

for program in vorl vorl-cli vorlantexium; do
  check '[ -x "$stage$bindir/$program" ]' "$bindir/$program is not installed as a program"
done
for file in "$mandir/man1/vorl.1.gz" "$mandir/man1/vorl-cli.1.gz" "$mandir/man1/vorlantexium.1.gz" \
  "$datadir/bash-completion/completions/vorl-cli" "$datadir/applications/vorlantexium.desktop" \
  "$datadir/icons/hicolor/scalable/apps/vorlantexium.svg" "$settings" \
  "$datadir/doc/vorlantexium/README.md" "$datadir/doc/vorlantexium/copyright" \
  "$datadir/doc/vorlantexium/changelog.gz"; do
  check '[ -f "$stage$file" ]' "$file is not installed"
done
entry=$stage$datadir/applications/vorlantexium.desktop
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
check '[ "$exec_program" = vorlantexium ]' "the desktop entry starts '$exec_program', not the launcher"
check '[ -f "$stage$datadir/icons/hicolor/scalable/apps/$icon.svg" ]' "the desktop entry's icon '$icon' is not installed"
check 'grep -qE "^DefaultPassword=[0-9]{6}$" "$stage$settings"' "the settings file holds no six-digit default password"
check 'grep -qx "License: Expat" "$stage$datadir/doc/vorlantexium/copyright"' "the copyright file names no license"
help=$(env -i PATH=/usr/bin:/bin "$stage$bindir/vorl" --help 2>&1)
check 'grep -qxF "  $settings" <<<"$help"' "the installed window does not read $settings: $help"
check '! grep -rqF "$build" "$stage$bindir/vorlantexium" "$stage$settings" "$entry"' "an installed file names the build directory"

finish
