#!/usr/bin/env bash
# Runs every fuzz target in the given folder for a few seconds each, a few at a time; any
# crash, leak or time-out fails. Each target starts from its seed corpus in
# tests/fuzz/corpus/<target without _fuzz>/ (read only: what a run finds stays in a scratch
# folder), so that a short run begins past the input formats. A failing input is kept in
# <folder>/../fuzz-crashes/ and its report printed.
#
# Usage: tools/run-fuzzers.sh BIN_FOLDER [SECONDS] [PARALLEL]
set -eu
folder=$1
seconds=${2:-10}
parallel=${3:-4}
seeds_root=$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/corpus
crashes=$(cd "$folder/.." && pwd)/fuzz-crashes
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$crashes"
shopt -s nullglob

# Writes the target's verdict (and on failure the end of its log) to a file of its own, so
# that parallel runs do not mix their reports.
run_one() {
    local target=$1 name
    name=$(basename "$target" _fuzz)
    local work="$scratch/$name"
    local seeds=()
    mkdir -p "$work"
    if [ -d "$seeds_root/$name" ]; then
        seeds=("$seeds_root/$name")
    fi
    if "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=0 \
            -artifact_prefix="$crashes/$name-" "$work" ${seeds[@]+"${seeds[@]}"} \
            >"$work.log" 2>&1; then
        echo "fuzz: $name: ${seconds}s, no finding" >"$work.result"
        return 0
    fi
    { echo "fuzz: $name FAILED"; tail -n 40 "$work.log"; } >"$work.result"
    return 1
}

targets=("$folder"/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no targets in $folder" >&2
    exit 1
fi
status=0
running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
for target in "${targets[@]}"; do
    cat "$scratch/$(basename "$target" _fuzz).result"
done
exit $status
