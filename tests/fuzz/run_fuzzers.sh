#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, starting from the generated seeds:
#
#   bash tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS [CORPUS ...]
#
# BUILD_DIR was configured with clang and -DTOVIK_BUILD_FUZZERS=ON; the
# targets, their corpus names (decoder, run, pager...) and their options come
# from BUILD_DIR/tests/fuzz/fuzz_targets.txt, which CMake writes. New inputs
# collect in BUILD_DIR/tests/fuzz/corpus/CORPUS (kept between runs), logs in
# BUILD_DIR/tests/fuzz/TARGET.log, and an input that breaks a check in
# BUILD_DIR/tests/fuzz/findings/. Each target's outcome, "TARGET passed" or
# "TARGET failed", goes to BUILD_DIR/tests/fuzz/results.txt. Stops and exits 1
# at the first finding.
set -euo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
wanted=("$@")

dir=$build/tests/fuzz
list=$dir/fuzz_targets.txt
[ -f "$list" ] || { echo "fuzz: no $list (configure with -DTOVIK_BUILD_FUZZERS=ON)" >&2; exit 1; }
"$dir/tovik_make_seeds" "$dir/seeds"
mkdir -p "$dir/findings"
results=$dir/results.txt
: >"$results"

while read -r target corpus fixed; do
    if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $corpus "* ]]; then
        continue
    fi
    read -r -a target_options <<<"$fixed"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$dir/findings/$corpus-" "${target_options[@]}")
    mkdir -p "$dir/corpus/$corpus"
    log=$dir/$target.log
    if ! "$dir/$target" "${options[@]}" "$dir/corpus/$corpus" "$dir/seeds/$corpus" >"$log" 2>&1 </dev/null; then
        echo "$target failed" >>"$results"
        tail -n 60 "$log" >&2
        echo "fuzz: $target found a fault; the input is in $dir/findings (log: $log)" >&2
        exit 1
    fi
    echo "$target passed" >>"$results"
    # "#N DONE cov: C ft: F corp: K/S ..." and the execution count.
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target ${seconds}s: ${runs:-?} executions; ${done_line#*DONE   }"
done <"$list"
