#!/usr/bin/env bash
# End-to-end run of the real tovik-esplora in an X server of its own, from
# the keyboard alone: opens a ROM from the command line, reads lines through
# Ctrl+C and the clipboard, follows a call with Enter and comes back with
# Alt+Left, goes to a place with G, names a routine with N and finds the name
# in the .sym, exports with Ctrl+E into a typed folder and compares it with
# tovik-dump --asm, quits with Ctrl+Q; then starts with a missing ROM and reads
# the error box. The program runs with a home and XDG folders of its own,
# which must hold nothing afterwards. Skips (77) when Xvfb or xdotool is
# missing.
#
# Usage: e2e.sh TOVIK_ESPLORA CLIPBOARD_READER [SCREENSHOT.png [ROM]]
set -euo pipefail

program=$(realpath "$1")
reader=$(realpath "$2")
screenshot=${3:+$(realpath -m "$3")}
shown_rom=${4:+$(realpath "$4")}

work_name=tovik-esplora-e2e screen_size=1280x800
source "$(dirname "$0")/../support/x_session.sh"

# --- The ROM: main code calls a routine and jumps to a loop that calls it
# again; the routine loads the address of a table nothing reaches.
mkdir -p "$work/roms" "$work/start"
rom="$work/roms/prova.gb"
head -c 32768 /dev/zero >"$rom"
put() { printf "$2" | dd of="$rom" bs=1 seek=$(($1)) conv=notrunc status=none; }
put 0x100 '\x00\xC3\x50\x01'
put 0x150 '\xCD\x00\x02\x18\x0B'
put 0x160 '\xCD\x00\x02\x18\xFB'
put 0x200 '\x21\x00\x03\xC9'
put 0x300 '\x3E\x42\xC9\x37\x47\x57\x67\x77\x87\x97\xA7\xB7\xC7\xD7\xE7\xF7'

restart_x
use_private_home

clipboard_is() {
    "$reader" >"$work/clip" 2>/dev/null || true
    [[ $(cat "$work/clip") == "$1" ]]
}
# The line under the cursor, as Ctrl+C copies it: the place in eleven
# columns, then the export's line with its tab as eight columns.
line_shown() {
    xdotool key --window "$main" ctrl+c
    sleep 0.1
    clipboard_is "$1"
}
at_entry() {  # the line under the cursor is the one at 00:0100
    xdotool key --window "$main" ctrl+c
    sleep 0.1
    "$reader" >"$work/clip" 2>/dev/null || true
    [[ $(cat "$work/clip") == "00:0100 "* ]]
}
expect_line() {
    until_ok line_shown "$1" || fail "$2: expected"$'\n'"$1"$'\n'"got"$'\n'"$(cat "$work/clip")"
}
key() {
    xdotool key --delay 30 "$@"
}
start_program() {
    (cd "$work/start" && exec "$program" "$@" 2>"$work/program.log") &
    program_pid=$!
    until_ok eval 'main=$(find_window "Tovik Esplora$"); [[ -n $main ]]' ||
        fail "no window: $(cat "$work/program.log")"
    # No window manager gives it the focus: the test does, as a click would
    # (unless an error box is already up in front of it).
    [[ -n $(find_window "^tovik-esplora$") ]] && return 0
    until_ok give_focus "$main" || fail "the window has no keyboard focus"
}
quit_program() {
    key ctrl+q
    local status=0
    timeout=10 until_ok eval '! kill -0 "$program_pid" 2>/dev/null' || fail "the program did not quit"
    wait "$program_pid" || status=$?
    program_pid=
    ((status == 0)) || fail "the program exited with $status"
}

start_program "$rom"
[[ -n $(find_window "^prova\.gb - Tovik Esplora$") ]] || until_ok eval '[[ -n $(find_window "^prova\.gb - Tovik Esplora$") ]]' ||
    fail "the title does not hold the ROM's name"
expect_line "00:0100            nop" "the entry point at start"
key Down
expect_line "00:0101            jp jp_00_0150" "one line down"
key Return
expect_line "00:0150            call call_00_0200" "Enter on the jump"
key Return
expect_line "00:0200            ld hl,#data_00_0300" "Enter on the call"
key alt+Left
expect_line "00:0150            call call_00_0200" "Alt+Left"
key g
xdotool type --delay 20 "00:0160"
key Return
expect_line "00:0160            call call_00_0200" "G 00:0160"
key Return n
xdotool type --delay 20 "Saluta"
key Return
until_ok grep -qx "00:0200 Saluta" "$work/roms/prova.sym" 2>/dev/null || fail "the name is not in prova.sym"
expect_line "00:0200            ld hl,#data_00_0300" "after the name"
key alt+Left
expect_line "00:0160            call Saluta" "the call shows the new name"

# --- Ctrl+E into a folder typed in the dialog: tovik-dump --asm's files
# from the same .sym.
mkdir "$work/sorgenti"
key ctrl+e
until_ok eval 'dialog=$(find_window "^Esporta i sorgenti nella cartella$"); [[ -n $dialog ]]' || fail "no folder dialog"
until_ok give_focus "$dialog" || fail "the folder dialog has no keyboard focus"
key ctrl+a
xdotool type --delay 10 "$work/sorgenti"
key Return
until_ok window_gone "^Esporta i sorgenti nella cartella$" || fail "the folder dialog did not accept $work/sorgenti"
until_ok test -f "$work/sorgenti/prova.sym" || fail "no export in $work/sorgenti"
sleep 0.5
"$(dirname "$program")/../tools/tovik-dump" --asm "$work/dump" "$work/roms/prova.gb" || fail "tovik-dump --asm"
diff -r "$work/sorgenti" "$work/dump" >"$work/diff" || fail "the window's export is not tovik-dump's: $(head -20 "$work/diff")"
rm -rf "$work/dump"
grep -rq "call Saluta" "$work/sorgenti" || fail "the export lacks the new name"
until_ok give_focus "$main" || true

if [[ -n $screenshot ]]; then
    if [[ -n $shown_rom ]]; then
        quit_program
        cp "$shown_rom" "$work/roms/"
        start_program "$work/roms/$(basename "$shown_rom")"
        # Any ROM: the cursor on its entry point, whatever the instruction.
        until_ok at_entry || fail "the shown ROM's entry point: got $(cat "$work/clip")"
        key g
        xdotool type --delay 20 "${SHOWN_PLACE:-0150}"
        key Return
        sleep 1
    fi
    import -window "$main" "$screenshot"
    [[ -z $shown_rom ]] || rm "$work/roms/$(basename "$shown_rom")"
fi
quit_program

# --- A ROM that does not exist: the error box with tovik-dump's text, and
# the window goes on.
start_program "$work/roms/manca.gb"
until_ok eval 'box=$(find_window "^tovik-esplora$"); [[ -n $box ]]' || fail "no error box"
# It opened before the test gave the window the focus, which no window
# manager hands on here: the test gives it to the box.
until_ok give_focus "$box" || fail "the error box has no keyboard focus"
xdotool key ctrl+c
separator=---------------------------
until_ok clipboard_is "$separator"$'\n'"tovik-esplora"$'\n'"$separator"$'\n'"$work/roms/manca.gb: File non trovato."$'\n'"$separator"$'\n'"OK   "$'\n'"$separator" ||
    fail "error box: $(cat "$work/clip")"
xdotool key Return
until_ok window_gone "^tovik-esplora$" || fail "the error box did not close"
quit_program

kept=$(find "$work/home" "$work/config" "$work/data" "$work/state" -mindepth 1 -print)
[[ -z $kept ]] || fail "files kept after the session: $kept"
[[ $(ls -A "$work/roms") == $'prova.gb\nprova.sym' ]] || fail "files beside the ROM: $(ls -A "$work/roms")"
[[ -z $(ls -A "$work/start") ]] || fail "files in the start folder: $(ls -A "$work/start")"
[[ ! -e $work/dump ]] || fail "the test's own export was left"
echo "PASS: tovik-esplora end to end"
