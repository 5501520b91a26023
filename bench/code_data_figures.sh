#!/bin/bash
# Figures of the code/data analysis over ROM files and the truth ROMs: for
# each ROM, the linear sweep (before) and the traced analysis (after).
# Usage: bench/code_data_figures.sh CODE_DATA_FIGURES [ROM...]
# A file of executed instruction starts (one hex ROM offset a line, as an
# emulator trace writes them) named ROM.starts beside the ROM, or
# NAME.starts in $TOVIK_TRACE_DIR, is used when present. The truth ROMs are
# built in $TOVIK_TRUTH_WORK when set (kept there, for tracing), otherwise
# in a temporary folder.
set -euo pipefail

figures=$1
shift
args=()
if [ -n "${TOVIK_TRUTH_WORK:-}" ]; then
    args+=(--work "$TOVIK_TRUTH_WORK")
fi
for rom in "$@"; do
    args+=("$rom")
    name=$(basename "$rom")
    for starts in "$rom.starts" "${TOVIK_TRACE_DIR:-/nonexistent}/$name.starts"; do
        if [ -f "$starts" ]; then
            args+=(--exec "$starts")
            break
        fi
    done
done
for name in game idioms runtime; do
    args+=(--truth "$name")
    if [ -f "${TOVIK_TRACE_DIR:-/nonexistent}/$name.gb.starts" ]; then
        args+=(--exec "$TOVIK_TRACE_DIR/$name.gb.starts")
    fi
done
exec "$figures" "${args[@]}"
