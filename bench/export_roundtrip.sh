#!/bin/bash
# Round trips of the source export on large ROMs: tovik-dump --asm, make with
# sdcc's tools in a copy of the folder (which holds no ROM), cmp. Prints, per
# ROM, the export time, the whole round trip and the share of bytes written
# as data (.db, .ascii, .dw) and as padding (.rept).
# Usage: [TOVIK_ASM_OPTIONS="--linear"] bench/export_roundtrip.sh TOVIK_DUMP [ROM...]
# Without ROMs: random ROMs of 1, 2, 4 and 8 MiB.
set -euo pipefail

dump=$(realpath "$1")
shift
work=$(mktemp -d "${TOVIK_BENCH_DIR:-${TMPDIR:-/tmp}}/tovik-roundtrip-XXXXXX")
trap 'rm -rf "$work"' EXIT

roms=("$@")
if [ ${#roms[@]} -eq 0 ]; then
    for mib in 1 2 4 8; do
        head -c $((mib << 20)) /dev/urandom > "$work/random_${mib}MiB.gb"
        roms+=("$work/random_${mib}MiB.gb")
    done
fi

now() { date +%s.%N; }
jobs=$(nproc)

printf '%-36s %9s %9s %9s %8s %8s %s\n' ROM byte export_s total_s data% pad% cmp
for rom in "${roms[@]}"; do
    out="$work/out"
    rm -rf "$out"
    start=$(now)
    # shellcheck disable=SC2086
    "$dump" --asm "$out" ${TOVIK_ASM_OPTIONS:-} "$rom"
    exported=$(now)
    rm -rf "$work/copy"
    cp -r "$out" "$work/copy"
    make -s -j"$jobs" -C "$work/copy" > "$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
    built=$(now)
    if cmp -s "$work/copy/rebuilt.gb" "$rom"; then same=identica; else same=DIVERSA; fi
    size=$(stat -c %s "$rom")
    # Values on .db lines (before the comment), characters of .ascii, words
    # of .dw, and counts of .rept lines.
    read -r data pad < <(cat "$out"/bank_*.s | awk '
        /^\t\.db / { line = $0; sub(/;.*/, "", line); data += gsub(/0x/, "", line) }
        /^\t\.ascii "/ { line = $0; sub(/^\t\.ascii "/, "", line); sub(/"[^"]*$/, "", line); data += length(line) }
        /^\t\.dw / { line = $0; sub(/;.*/, "", line); data += 2 * (gsub(/,/, "", line) + 1) }
        /^\t\.rept / { pad += $2; data -= 1 }
        END { print data + 0, pad + 0 }')
    printf '%-36s %9d %9.2f %9.2f %8.2f %8.2f %s\n' "$(basename "$rom")" "$size" \
        "$(echo "$exported - $start" | bc)" "$(echo "$built - $start" | bc)" \
        "$(echo "100 * $data / $size" | bc -l)" "$(echo "100 * $pad / $size" | bc -l)" "$same"
done
