#!/usr/bin/env bash
# Holds the bash completion to what a user types: each case is the words on the command
# line (the last one being completed) and a word the completion must offer.
# usage: check_completion.sh COMPLETION_FILE BIN_DIR
set -u
source "$1"
PATH="$2:$PATH"
cd "$(mktemp -d)" || exit 1

failures=0
offers() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    case "$1" in
    morvex-sim) _morvex_sim ;;
    *) _morvex ;;
    esac
    local word
    for word in "${COMPREPLY[@]}"; do
        [ "$word" = "$expected" ] && return
    done
    echo "completing '$*' offers [${COMPREPLY[*]}], not $expected"
    failures=$((failures + 1))
}

offers program morvex pro
offers auto morvex au
offers --device morvex program x.hex --dev
offers --count morvex auto x.hex --co
offers --secure morvex auto x.hex --sec
offers ZT6B20 morvex auto x.hex --device ZT6
offers ZT5B10 morvex blank -d ZT5
offers defined morvex verify x.hex --verify de
offers encryption morvex auto x.hex --secure enc
offers --list-ports morvex --list
offers --pace morvex-sim --pa
offers ZT3A00 morvex-sim --device ZT3A0
touch image.hex
offers image.hex morvex program ima

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "completion: every case offered"
