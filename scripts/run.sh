#!/usr/bin/env bash
# Builds Tovik and starts its window; with --esplora first, the explorer's.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

ensure_packages "${BUILD_PACKAGES[@]}"
configure build
if [[ ${1-} == --esplora ]]; then
    shift
    cmake --build build --target tovik-esplora tovik-dump tovik_run_module -j"$(nproc)"
    exec ./build/explorer/tovik-esplora "$@"
fi
cmake --build build --target tovik tovik-dump -j"$(nproc)"
exec ./build/ui/tovik "$@"
