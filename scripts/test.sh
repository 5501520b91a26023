#!/usr/bin/env bash
# Builds Tovik and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# xvfb, xauth and xdotool: the end-to-end test drives the real window.
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool

configure build
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure
