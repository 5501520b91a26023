#!/bin/bash
# Recall of the code/data analysis against what the ROMs really execute in
# mGBA: per ROM, the executed instruction starts, how many the analysis has
# as starts, and the first ones it missed, with their bytes.
# Usage: bench/executed_recall.sh EXECUTED_RECALL [--frames N] [--keys FILE] [--missed N] ROM...
#   EXECUTED_RECALL: the built program, e.g. build/bench/executed_recall
# The ROMs run one per process, JOBS at a time (2 unless set); the output keeps their order.
# Exit status 1 when a ROM is below 99.5%.
set -euo pipefail

program=$(realpath "$1")
shift
options=()
while [ $# -gt 0 ] && [[ $1 == --* ]]; do
    options+=("$1" "$2")
    shift 2
done
[ $# -gt 0 ] || { echo "usage: $0 EXECUTED_RECALL [--frames N] [--keys FILE] [--missed N] ROM..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-recall-XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
pids=()
i=0
for rom in "$@"; do
    "$program" "${options[@]}" "$rom" > "$work/$i.out" 2>&1 &
    pids+=($!)
    i=$((i + 1))
    if [ ${#pids[@]} -ge ${JOBS:-2} ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

head -n 1 "$work/0.out"
for ((j = 0; j < i; ++j)); do
    tail -n +2 "$work/$j.out"
done
exit $status
