#!/usr/bin/env bash
# scripts/run.sh without a display: one Italian line and a failing status,
# before anything is built, never Qt's abort.
set -uo pipefail
source_dir=$1
out=$(mktemp -d "${TMPDIR:-/tmp}/tovik-run-sh-XXXXXX")
trap 'rm -rf "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash "$source_dir/scripts/run.sh" >"$out/stdout" 2>"$out/stderr"
status=$?
fail() { echo "FAIL: $*" >&2; cat "$out/stderr" >&2; exit 1; }
((status == 1)) || fail "exit status $status"
[[ ! -s $out/stdout ]] || fail "something on standard output"
[[ $(wc -l <"$out/stderr") == 1 ]] || fail "not one line"
grep -qx 'scripts/run.sh: nessuno schermo grafico (DISPLAY e WAYLAND_DISPLAY non sono impostate): la finestra non si può aprire; tovik-dump funziona anche senza' \
    "$out/stderr" || fail "the line reads otherwise"
echo PASS
