#!/usr/bin/env bash
# Builds Tovik and starts its window; with --esplora first, the explorer's.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# Without a display Qt would abort with its own advice; say what is wrong
# before building (--help and --version, or a platform chosen by hand, need none).
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]] &&
    [[ " $* " != *" --help "* && " $* " != *" -h "* && " $* " != *" --version "* ]]; then
    echo "scripts/run.sh: nessuno schermo grafico (DISPLAY e WAYLAND_DISPLAY non sono impostate): la finestra non si può aprire; tovik-dump funziona anche senza" >&2
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}"
configure build
if [[ ${1-} == --esplora ]]; then
    shift
    cmake --build build --target tovik-esplora tovik-dump tovik_run_module -j"$(nproc)"
    exec ./build/explorer/tovik-esplora "$@"
fi
cmake --build build --target tovik tovik-dump -j"$(nproc)"
exec ./build/ui/tovik "$@"
