#!/usr/bin/env bash
# Builds Tovik and shows the help of tovik-dump (the window comes next).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

ensure_packages "${BUILD_PACKAGES[@]}"
configure build
cmake --build build --target tovik-dump -j"$(nproc)"
exec ./build/tools/tovik-dump --help
