# bash completion for morvex and morvex-sim: subcommands, options, device names, serial
# ports and files. The options are read from the programs' own --help, so they never drift.

_morvex_devices="ZT3A01 ZT3A20 ZT6B20 ZT5B10 ZT3A00"

_morvex_ports() {
    local port
    for port in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [ -e "$port" ] && printf '%s\n' "$port"
    done
}

# The long and short options one --help text names.
_morvex_options_of() {
    "$@" --help 2>/dev/null | grep -o -E -- '(^|[[:space:][])--?[a-zA-Z][a-z0-9-]*' |
        sed -E 's/^[[:space:][]//' | sort -u
}

# Completes $2 from the words of $1 (split on white space).
_morvex_reply() {
    local IFS=$' \t\n' candidates
    candidates=$(compgen -W "$1" -- "$2")
    IFS=$'\n'
    COMPREPLY=($candidates)
}

_morvex_files() {
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
}

_morvex() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local subcommands="blank program verify read auto config report"
    local subcommand="" word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case " $subcommands " in *" $word "*) subcommand=$word; break ;; esac
    done
    case "$prev" in
    --port | -p | --com1 | --com2)
        _morvex_reply "$(_morvex_ports)" "$cur"
        return ;;
    --device | -d)
        _morvex_reply "$_morvex_devices" "$cur"
        return ;;
    --verify)
        _morvex_reply "all defined" "$cur"
        return ;;
    --secure)
        _morvex_reply "rom encryption" "$cur"
        return ;;
    --encryption)
        _morvex_reply "on off" "$cur"
        return ;;
    --encryption-table | --simulate-rom | --production-log | --wire-log)
        _morvex_files "$cur"
        return ;;
    esac
    if [ "$subcommand" = config ]; then
        _morvex_reply "show set" "$cur"
        return
    fi
    if [[ "$cur" == -* ]]; then
        _morvex_reply "$(_morvex_options_of "$program" $subcommand)" "$cur"
    elif [ -z "$subcommand" ] && [ "$COMP_CWORD" -eq 1 ]; then
        _morvex_reply "$subcommands" "$cur"
        local IFS=$'\n'
        COMPREPLY+=($(compgen -f -- "$cur"))
    else
        _morvex_files "$cur"
    fi
}

_morvex_sim() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    case "$prev" in
    --device)
        _morvex_reply "$_morvex_devices" "$cur"
        return ;;
    --link | --rom | --control | --log | --replay)
        _morvex_files "$cur"
        return ;;
    esac
    _morvex_reply "$(_morvex_options_of "$program")" "$cur"
}

complete -o filenames -F _morvex morvex
complete -o filenames -F _morvex_sim morvex-sim
