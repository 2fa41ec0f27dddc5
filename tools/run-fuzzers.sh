#!/usr/bin/env bash
# Runs every fuzz target in the given folder for a few seconds each; any crash fails.
set -eu
folder=$1
seconds=${2:-10}
shopt -s nullglob
status=0
for target in "$folder"/*_fuzz; do
    corpus=$(mktemp -d)
    echo "fuzz: $(basename "$target") for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" \
            >"$corpus.log" 2>&1; then
        tail -n 40 "$corpus.log"
        status=1
    fi
    rm -rf "$corpus" "$corpus.log"
done
exit $status
