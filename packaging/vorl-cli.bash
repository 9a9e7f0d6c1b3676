# bash completion for vorl-cli. The commands and options are read from
# "vorl-cli --help", so the completion knows what the installed program knows.

_vorl_cli() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --split)
            COMPREPLY=($(compgen -W '1G 4G 10G 20G' -- "$cur"))
            return
            ;;
        --password-file)
            _filedir
            return
            ;;
        --log-dir)
            _filedir -d
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # The command is the first word that is neither an option nor its value.
    local i command=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --split | --password-file | --log-dir) ((i++)) ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done
    if [[ -z $command ]]; then
        local commands
        commands=$("$1" --help 2>/dev/null |
            sed -n 's/^\(Usage:\)\{0,1\} *vorl-cli \([a-z][a-z-]*\).*/\2/p')
        COMPREPLY=($(compgen -W '$commands' -- "$cur"))
    else
        _filedir -d
    fi
} &&
    complete -F _vorl_cli vorl-cli
