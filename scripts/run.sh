#!/usr/bin/env bash
# Builds Tovik and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

ensure_packages "${BUILD_PACKAGES[@]}"
configure build
cmake --build build --target tovik tovik-dump -j"$(nproc)"
exec ./build/ui/tovik "$@"
