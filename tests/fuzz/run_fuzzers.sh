#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, starting from the generated seeds:
#
#   bash tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS [decoder|run|pager ...]
#
# BUILD_DIR was configured with clang and -DTOVIK_BUILD_FUZZERS=ON. New
# inputs collect in BUILD_DIR/tests/fuzz/corpus/TARGET (kept between runs),
# logs in BUILD_DIR/tests/fuzz/TARGET.log, and an input that breaks a check
# in BUILD_DIR/tests/fuzz/findings/. Exits 1 on the first finding.
set -euo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decoder run pager)

dir=$build/tests/fuzz
"$dir/tovik_make_seeds" "$dir/seeds"
mkdir -p "$dir/findings"

for target in "${targets[@]}"; do
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$dir/findings/$target-")
    # Room for the seeds with lines of megabytes.
    [ "$target" != pager ] || options+=(-max_len=4194304)
    mkdir -p "$dir/corpus/$target"
    log=$dir/$target.log
    if ! "$dir/${target}_fuzz" "${options[@]}" "$dir/corpus/$target" "$dir/seeds/$target" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz: ${target}_fuzz found a fault; the input is in $dir/findings (log: $log)" >&2
        exit 1
    fi
    # "#N DONE cov: C ft: F corp: K/S ..." and the execution count.
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: ${target}_fuzz ${seconds}s: ${runs:-?} executions; ${done_line#*DONE   }"
done
