#!/usr/bin/env bash
# Builds Tovik and runs every test: the release build first, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then a short
# bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# xvfb, xauth and xdotool: the end-to-end test drives the real window.
# clang-14 and libclang-rt-14-dev: the sanitizer build and libFuzzer;
# llvm-14: the symbolizer that puts file and line into their reports.
# libmgba-dev: mGBA's symbol-file loader reads back the written symbol files.
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool clang-14 libclang-rt-14-dev llvm-14 libmgba-dev
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer

# Totals over every stage, for the closing line.
passed=0 failed=0 skipped=0
tally() {  # tally LOG: adds one ctest run's results
    local total failures skips
    total=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$1" | tail -n1)
    failures=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$1" | tail -n1)
    skips=$(grep -c '\*\*\*Skipped' "$1" || true)
    passed=$((passed + ${total:-0} - ${failures:-0} - skips))
    failed=$((failed + ${failures:-0}))
    skipped=$((skipped + skips))
}

configure build
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure | tee build/ctest.log
tally build/ctest.log

# --- Every test again under ASan + UBSan, without the benchmarks. Built with
# clang so that the fuzz targets come from the same folder.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS="-O1 $sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF -DTOVIK_BUILD_BENCH=OFF -DTOVIK_BUILD_FUZZERS=ON >/dev/null
cmake --build build-asan -j"$(nproc)"

# Reports go to files, so that one from a child process (tovik-dump, the
# window in the end-to-end test) fails the run even where a test does not
# look at that process's exit status.
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:suppressions=$PWD/scripts/sanitizers/ubsan.supp" \
    ctest --test-dir build-asan --output-on-failure | tee build-asan/ctest.log || status=$?
tally build-asan/ctest.log
if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/* >&2
    echo "Sanitizer reports: see above ($reports)" >&2
    status=1
fi
[ "$status" -eq 0 ] || exit "$status"

# --- Bounded fuzzing from the generated seeds (TOVIK_FUZZ_SECONDS each).
bash tests/fuzz/run_fuzzers.sh build-asan "${TOVIK_FUZZ_SECONDS:-30}"
passed=$((passed + 3))  # it stops at the first target that finds a fault

echo "tests: $passed passed, $failed failed, $skipped skipped"
