# bash completion for didfw-sim. Its options are read from its own --help, so that they follow the
# program installed.

_didfw_sim_help_words() {
    # $1: the program, the rest: the command. Prints the commands under "Commands:" (with --commands) or
    # the names of the options under "Options:".
    local program=$1
    shift
    if [[ ${1-} == --commands ]]; then
        "$program" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
    else
        "$program" "$@" --help 2>/dev/null |
            sed -n '/^Options:/,/^$/s/^  \(\(-[A-Za-z0-9], \)*--[a-z][a-z-]*\).*/\1/p' | sed 's/, /\n/g'
    fi
}

_didfw_sim() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == verify ]]; then
            command=verify
            break
        fi
    done

    case $prev in
    --flash | --log | --stats | --pty | --image | --fault-close-before-end)
        _filedir
        return
        ;;
    --fault-silent-step | --fault-wrong-reply | --fault-late-step)
        mapfile -t COMPREPLY < <(compgen -W "gsetM gife gufe GLDN EM" -- "$cur")
        return
        ;;
    --fault-short-reply)
        mapfile -t COMPREPLY < <(compgen -W "gsetM gife" -- "$cur")
        return
        ;;
    --fault-restart)
        mapfile -t COMPREPLY < <(compgen -W "never old garbage" -- "$cur")
        return
        ;;
    --*)
        # Any other option of the simulator that takes a value takes a number, an address or a version.
        if "$1" ${command:+"$command"} --help 2>/dev/null | grep -q -- "^  $prev [A-Z]"; then
            return
        fi
        ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_didfw_sim_help_words "$1" ${command:+"$command"})" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_didfw_sim_help_words "$1" --commands)" -- "$cur")
    fi
}
complete -F _didfw_sim didfw-sim
