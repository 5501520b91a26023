#!/usr/bin/env bash
# Builds Tovik and runs every test: the release build first, then the Debian
# package's checks, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# xvfb, xauth and xdotool: the end-to-end test drives the real window.
# clang-14 and libclang-rt-14-dev: the sanitizer build and libFuzzer;
# llvm-14: the symbolizer that puts file and line into their reports.
# e2fsprogs: the disk image on a loop device that fails a read mid-run;
# libmgba-dev (also a build package): mGBA's symbol-file loader reads back the written symbol files.
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool clang-14 libclang-rt-14-dev llvm-14 e2fsprogs libmgba-dev
# lintian, dpkg-dev (dpkg-shlibdeps, dpkg-parsechangelog), desktop-file-utils
# man-db and file (which CPack uses to find the binaries to scan): the Debian
# package, built and checked.
ensure_packages lintian dpkg-dev desktop-file-utils man-db file
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer

# Totals over every stage, for the closing line, taken from the result files
# the runs write: CTest's JUnit file, the fuzz runner's results.
passed=0 failed=0 skipped=0
tally_ctest() {  # tally_ctest JUNIT_FILE: adds one ctest run's test cases by status
    local run fail notrun
    run=$(grep -c '<testcase [^>]*status="run"' "$1" || true)
    fail=$(grep -c '<testcase [^>]*status="fail"' "$1" || true)
    notrun=$(grep -c '<testcase [^>]*status="\(notrun\|disabled\)"' "$1" || true)
    passed=$((passed + run))
    failed=$((failed + fail))
    skipped=$((skipped + notrun))
}
tally_fuzz() {  # tally_fuzz RESULTS: adds the fuzz runner's "TARGET passed|failed" lines
    [ -f "$1" ] || return 0
    passed=$((passed + $(grep -c ' passed$' "$1" || true)))
    failed=$((failed + $(grep -c ' failed$' "$1" || true)))
}
# Prints the closing line and ends with `status`.
finish() {
    echo "tests: $passed passed, $failed failed, $skipped skipped"
    exit "$1"
}

configure build
cmake --build build -j"$(nproc)"
status=0
rm -f build/ctest-junit.xml
ctest --test-dir build --output-on-failure --output-junit "$PWD/build/ctest-junit.xml" || status=$?
tally_ctest build/ctest-junit.xml
[ "$status" -eq 0 ] || finish "$status"

# --- The Debian package from the release build: lintian, its contents, and
# the programs extracted from it against the build's own.
if bash tests/package/check_package.sh build; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    finish 1
fi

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
rm -rf "$reports" build-asan/ctest-junit.xml
mkdir -p "$reports"
ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:suppressions=$PWD/scripts/sanitizers/ubsan.supp" \
    ctest --test-dir build-asan --output-on-failure --output-junit "$PWD/build-asan/ctest-junit.xml" || status=$?
tally_ctest build-asan/ctest-junit.xml
if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/* >&2
    echo "Sanitizer reports: see above ($reports)" >&2
    failed=$((failed + 1))  # a child process's report, which no test counted
    status=1
fi
[ "$status" -eq 0 ] || finish "$status"

# --- Bounded fuzzing from the generated seeds (TOVIK_FUZZ_SECONDS each).
bash tests/fuzz/run_fuzzers.sh build-asan "${TOVIK_FUZZ_SECONDS:-30}" || status=$?
tally_fuzz build-asan/tests/fuzz/results.txt
finish "$status"
