# bash completion for didfw. The commands and their options are read from didfw's own --help, so that
# they follow the program installed.

_didfw_help_words() {
    # $1: the program, the rest: the command. Prints the names of a help text's list: the commands under
    # "Commands:", or the options under "Options:" (every name of each: -q and --quiet).
    local program=$1
    shift
    if [[ ${1-} == --commands ]]; then
        "$program" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
    else
        "$program" "$@" --help 2>/dev/null |
            sed -n '/^Options:/,/^$/s/^  \(\(-[A-Za-z0-9], \)*--[a-z][a-z-]*\).*/\1/p' | sed 's/, /\n/g'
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

    # The values of options, whichever command they belong to.
    case $prev in
    --serial)
        if [[ $cur == /* || $cur == .* ]]; then
            _filedir
        else
            mapfile -t COMPREPLY < <(compgen -W "$("$1" ports 2>/dev/null | cut -d: -f1)" -- "$cur")
        fi
        return
        ;;
    --image | --exe | --output | --targets | --report | --retry-from)
        _filedir
        return
        ;;
    --log-dir)
        # The folder of a rollout's logs, one file per device.
        _filedir -d
        return
        ;;
    --ip | --port | --timeout | --version | --jobs | --canary | --max-failures)
        return
        ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_didfw_help_words "$1")" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_didfw_help_words "$1" --commands)" -- "$cur")
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_didfw_help_words "$1" "$command")" -- "$cur")
        return
    fi
    case $command in
    check | info | encrypt | decrypt) _filedir ;;
    help)
        # One command: the first word after help.
        if ((cword == i + 1)); then
            mapfile -t COMPREPLY < <(compgen -W "$(_didfw_help_words "$1" --commands)" -- "$cur")
        fi
        ;;
    esac
}
complete -F _didfw didfw
