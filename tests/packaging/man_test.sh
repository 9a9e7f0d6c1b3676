#!/usr/bin/env bash
# The man pages: each renders without a warning, and vorl-cli(1) describes
# every command and option that "vorl-cli --help" names.
# Usage: man_test.sh SOURCE_DIR BUILT_DIR VORL_CLI PAGE...
set -uo pipefail

source_dir=$1
built_dir=$2
cli=$3
shift 3
# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$built_dir/$page.gz" 2>&1 >/dev/null)
  check '[ -z "$warnings" ]' "$page renders with warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$built_dir/$page.gz" 2>/dev/null)
  check 'grep -q "^NAME" <<<"$text" && grep -q "^SEE ALSO" <<<"$text"' "$page lacks its sections"
  # What a user must know before trusting a tree to it.
  check 'grep -q "^SECURITY" <<<"$text" && grep -q "^WHAT A ROUND TRIP KEEPS" <<<"$text"' \
    "$page lacks the SECURITY or WHAT A ROUND TRIP KEEPS section"
  for fact in RC4 MD5 names size "check file"; do
    check 'sed -n "/^SECURITY/,/^[A-Z]/p" <<<"$text" | grep -qi "$fact"' "$page's SECURITY does not speak of $fact"
  done
done

help=$("$cli" --help)
scd=$(cat "$source_dir/vorl-cli.1.scd")
options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
commands=$(sed -n 's/^\(Usage:\)\{0,1\} *vorl-cli \([a-z][a-z-]*\).*/\2/p' <<<"$help" | sort -u)
check '[ -n "$options" ] && [ -n "$commands" ]' "nothing read from vorl-cli --help"
for option in $options; do
  check 'grep -qF -- "*$option*" <<<"$scd"' "vorl-cli(1) does not describe $option (docs/man/vorl-cli.1.scd)"
done
for command in $commands; do
  check 'grep -qF -- "*$command*" <<<"$scd"' "vorl-cli(1) does not describe the command $command"
done

finish
