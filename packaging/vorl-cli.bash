# bash completion for vorl-cli. The commands and options are read from
# "vorl-cli --help" and "vorl-cli COMMAND --help", so the completion knows
# what the installed program knows and offers each command its own options.

# The options of "$@ --help" that take a value, one "NAME VALUE" a line for
# each of its names ("--split SIZE").
_vorl_cli_valued() {
    "$@" --help 2>/dev/null | sed -n -E \
        -e 's/^  (-[[:alnum:]]), (--[a-z][a-z-]*) ([A-Z]+)(  .*)?$/\1 \3\n\2 \3/p' \
        -e 's/^  (--[a-z][a-z-]*) ([A-Z]+)(  .*)?$/\1 \2/p'
}

_vorl_cli() {
    local cur prev words cword split
    _init_completion -s || return

    local -A valued=()
    local name value
    while read -r name value; do
        valued[$name]=$value
    done < <(_vorl_cli_valued "$1")

    if [[ $prev == -* && -n ${valued[$prev]-} ]]; then
        case ${valued[$prev]} in
            SIZE) COMPREPLY=($(compgen -W '1G 4G 10G 20G' -- "$cur")) ;;
            FILE) _filedir ;;
            DIR) _filedir -d ;;
        esac
        return
    fi
    case $prev in
        -h | --help | -V | --version) return ;;
    esac
    $split && return

    # The command is the first word that is neither an option nor its value.
    local i command=
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            [[ -n ${valued[${words[i]}]-} ]] && ((i++))
        else
            command=${words[i]}
            break
        fi
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help - <<<"$("$1" $command --help 2>/dev/null)")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    elif [[ -z $command ]]; then
        local commands
        commands=$("$1" --help 2>/dev/null |
            sed -n 's/^\(Usage:\)\{0,1\} *vorl-cli \([a-z][a-z-]*\).*/\2/p')
        COMPREPLY=($(compgen -W '$commands' -- "$cur"))
    else
        _filedir -d
    fi
} &&
    complete -F _vorl_cli vorl-cli
