#!/usr/bin/env bash
# The bash completion of vorl-cli, driven as bash drives it on Tab.
# Usage: completion_test.sh COMPLETION_SCRIPT VORL_CLI
set -uo pipefail

completion=$1
cli=$2
# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
# shellcheck disable=SC1090
source "$completion"
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$(readlink -f "$cli")" "$bin/vorl-cli"
mkdir "$bin/dir.d" && : >"$bin/file.txt"
PATH=$bin:$PATH
cd "$bin"

# The words offered for the line, sorted, blank-separated.
offers() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vorl_cli vorl-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

# The options and commands vorl-cli itself names in its help, the options of
# one command in that command's help.
help=$(vorl-cli --help)
options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u | xargs)
commands=$(sed -n 's/^\(Usage:\)\{0,1\} *vorl-cli \([a-z][a-z-]*\).*/\2/p' <<<"$help" | sort -u | xargs)
options_of() {
  vorl-cli "$1" --help | grep -oE -- '^  (-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u | xargs
}

# line | offers expected
cases=(
  "vorl-cli |$commands"
  "vorl-cli -q |$commands"
  "vorl-cli --log-dir dir.d |$commands"
  "vorl-cli --|$options"
  "vorl-cli seal in out --|$(options_of seal)"
  "vorl-cli --log-dir dir.d list --|$(options_of list)"
  "vorl-cli -q open a --|$(options_of open)"
  "vorl-cli verify --password-file file.txt s --|$(options_of verify)"
  "vorl-cli seal --split |10G 1G 20G 4G"
  "vorl-cli seal --split=2|20G"
  "vorl-cli seal --log-dir |dir.d"
  "vorl-cli seal --password-file f|file.txt"
  "vorl-cli seal |dir.d"
  "vorl-cli seal dir.d |dir.d"
)
for row in "${cases[@]}"; do
  line=${row%%|*}
  want=${row#*|}
  got=$(offers "$line")
  check '[ "$got" = "$want" ]' "'$line' offers '$got', expected '$want'"
done
# Without these the table would pass on an empty help text, or on one that
# gives every command every option.
check '[[ " $options " == *" --split "* ]]' "no options read from --help"
for command in $commands; do
  check '[ -n "$(options_of "$command")" ]' "no options read from 'vorl-cli $command --help'"
done
list=" $(offers "vorl-cli list s --") "
for option in --split --dry-run --password-file; do
  check '[[ $list != *" $option "* ]]' "'vorl-cli list s --' offers $option"
done
check '[[ $list == *" --json "* ]]' "'vorl-cli list s --' does not offer --json"
check '[[ " $(offers "vorl-cli seal --") " != *" --json "* ]]' "'vorl-cli seal --' offers --json"

finish
