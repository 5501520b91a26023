#!/usr/bin/env bash
# Builds Tovik and starts its window.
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
cmake --build build --target tovik tovik-dump -j"$(nproc)"
exec ./build/ui/tovik "$@"
