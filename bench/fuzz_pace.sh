#!/bin/bash
# The pace of a libFuzzer target against a baseline build of it, in the same
# run: the CPU time of each input of a fixed corpus run once (the binaries
# take turns, ROUNDS times; the least of each counts), then, for SECONDS
# each, fuzzing from that corpus (new inputs go to a scratch folder, the
# corpus stays as it is) and the executions a second. Prints the ratios of
# the baseline's figures to the target's.
# Usage: [ROUNDS=2] bench/fuzz_pace.sh TARGET BASELINE CORPUS [SECONDS] [libFuzzer options...]
# e.g. bench/fuzz_pace.sh build-asan/tests/fuzz/code_analysis_fuzz old/code_analysis_fuzz corpus 120 -max_len=20000
set -euo pipefail

target=$(realpath "$1") baseline=$(realpath "$2") corpus=$(realpath "$3")
seconds=${4:-0}
shift 3
[ $# -gt 0 ] && shift
options=("$@")
work=$(mktemp -d "${TOVIK_BENCH_DIR:-${TMPDIR:-/tmp}}/tovik-fuzz-pace-XXXXXX")
trap 'rm -rf "$work"' EXIT

find "$corpus" -maxdepth 1 -type f | sort > "$work/inputs"
count=$(wc -l < "$work/inputs")
[ "$count" -gt 0 ] || { echo "fuzz_pace: no inputs in $corpus" >&2; exit 1; }

# Milliseconds of CPU (user and system) per input for one binary, all
# inputs once; the least so far kept in the variable named second.
per_input() {
    /usr/bin/time -o "$work/time" -f '%U %S' xargs -a "$work/inputs" "$1" -rss_limit_mb=2048 "${options[@]}" \
        > /dev/null 2> "$work/log" || { tail -n 30 "$work/log" >&2; exit 1; }
    local ms
    ms=$(awk -v n="$count" '{ printf "%.2f", 1000 * ($1 + $2) / n }' "$work/time")
    printf -v "$2" '%s' "$(awk -v a="$ms" -v b="${!2}" 'BEGIN { print (b == "" || a < b) ? a : b }')"
}

best_target='' best_baseline=''
for round in $(seq "${ROUNDS:-2}"); do
    per_input "$baseline" best_baseline
    per_input "$target" best_target
done
printf 'per input, %d inputs: baseline %s ms, target %s ms, %.2fx\n' "$count" "$best_baseline" "$best_target" \
    "$(awk -v a="$best_baseline" -v b="$best_target" 'BEGIN { print a / b }')"
[ "$seconds" -gt 0 ] || exit 0

# Executions a second over a timed run from the corpus, libFuzzer's own
# count, into the variables named second and third.
pace() {
    rm -rf "$work/new" && mkdir "$work/new"
    "$1" -max_total_time="$seconds" -seed=1 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${options[@]}" \
        "$work/new" "$corpus" > "$work/log" 2>&1 < /dev/null || { tail -n 30 "$work/log" >&2; exit 1; }
    printf -v "$2" '%s' "$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$work/log")"
    printf -v "$3" '%s' "$(awk -v r="${!2}" -v s="$seconds" 'BEGIN { printf "%.1f", r / s }')"
}
pace "$baseline" runs_baseline eps_baseline
pace "$target" runs_target eps_target
printf 'fuzzing %ss: baseline %s runs (%s exec/s), target %s runs (%s exec/s), %.2fx\n' "$seconds" \
    "$runs_baseline" "$eps_baseline" "$runs_target" "$eps_target" \
    "$(awk -v a="$eps_baseline" -v b="$eps_target" 'BEGIN { print b / a }')"
