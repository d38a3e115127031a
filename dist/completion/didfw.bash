# bash completion for didfw. The commands and their switches are read from didfw's own --help, so that
# they follow the program installed.

_didfw_help_words() {
    # $1: the program, the rest: the command. Prints the names of a help text's list: the commands
    # under "Commands:" or every long switch.
    local program=$1
    shift
    if (($# == 0)); then
        "$program" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
    else
        "$program" "$@" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u
    fi
}

_didfw() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_didfw_help_words "$1") --help" -- "$cur")
        return
    fi

    case $prev in
    --serial)
        if [[ $cur == /* ]]; then
            _filedir
        else
            mapfile -t COMPREPLY < <(compgen -W "$("$1" ports 2>/dev/null | cut -d: -f1)" -- "$cur")
        fi
        return
        ;;
    --image | --exe | --output)
        _filedir
        return
        ;;
    --ip | --port | --timeout | --version)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_didfw_help_words "$1" "$command")" -- "$cur")
        return
    fi
    case $command in
    check | info | encrypt | decrypt) _filedir ;;
    esac
}
complete -F _didfw didfw
