#!/usr/bin/env bash
# End-to-end run of the real tovik in an X server of its own: opens a ROM by
# typing its path into the file dialog, reads the first page and one step
# down through the clipboard, reads an error box with Ctrl+C, and exits with
# "Esci". Then starts it again with a ROM on the command line, and with a
# missing one. The program runs with a home and XDG folders of its own,
# which must hold nothing afterwards: it keeps no settings. Skips (77) when
# Xvfb or xdotool is missing.
#
# Usage: e2e.sh TOVIK CLIPBOARD_READER [SCREENSHOT.png]
set -euo pipefail

tovik=$(realpath "$1")
reader=$(realpath "$2")
screenshot=${3:+$(realpath -m "$3")}

work_name=tovik-e2e screen_size=1024x768
source "$(dirname "$0")/../support/x_session.sh"

# --- The ROM: a header whose entry word is 0x150, then 30 instructions. ---
# Each row: the instruction's bytes, then its mnemonic column.
rows=(
    "01 34 12|ld BC,\$1234"
    "3E 0A|ld A,0A"
    "00|nop"
    "18 FE|jr (PC+FE)"
    "CB 7C|bit 7,H"
    "C3 50 01|jp 0150"
    "D3|NON SUPPORTATO     "
    "E0 40|ld (FF00+40),A"
    "F8 FE|ld HL,SP+FE"
    "21 00 C0|ld HL,\$C000"
    "06 10|ld B,10"
    "0E 20|ld C,20"
    "41|ld B,C"
    "46|ld B,(HL)"
    "70|ld (HL),B"
    "7E|ld A,(HL)"
    "80|add A,B"
    "96|sub A,(HL)"
    "A0|and B"
    "AE|xor (HL)"
    "B7|or A"
    "BF|cp A"
    "03|inc BC"
    "04|inc B"
    "05|dec B"
    "0D|dec C"
    "20 F6|jr NZ,(PC+F6)"
    "08 00 D0|ld (D000),SP"
    "07|rlca"
    "76|halt"
)

mkdir -p "$work/roms" "$work/start"
rom="$work/roms/prova.gb"
{
    head -c 256 /dev/zero
    printf '\x00\xC3\x50\x01'
    head -c $((0x150 - 0x104)) /dev/zero
    for row in "${rows[@]}"; do
        for byte in ${row%%|*}; do printf "\\x$byte"; done
    done
} >"$rom"

listing=()
offset=$((0x150))
for row in "${rows[@]}"; do
    bytes=${row%%|*}
    listing+=("$(printf '%08X  %-10s%s' "$offset" "${bytes// /}" "${row#*|}")")
    offset=$((offset + (${#bytes} + 1) / 3))
done
# The page from line $1: 23 lines, joined as the view copies them.
page() {
    local IFS=$'\n'
    printf '%s' "${listing[*]:$1:23}"
}

# --- The X server and the program. ---
restart_x
use_private_home

click() {  # window-relative x y
    xdotool mousemove --window "$main" "$1" "$2" click 1
}
clipboard_is() {  # compares the clipboard with $1, keeping the last read in $work/clip
    "$reader" >"$work/clip" 2>/dev/null || true
    [[ $(cat "$work/clip") == "$1" ]]
}
expect_clipboard() {  # $1 expected text, $2 what it is
    until_ok clipboard_is "$1" ||
        fail "$2: expected"$'\n'"$1"$'\n'"got"$'\n'"$(cat "$work/clip")"
}
# The view's whole text through Ctrl+A, Ctrl+C in Memo1, copied again until
# it matches (a page shown at start-up may come after the first copy).
page_shown() {
    click 180 200
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    clipboard_is "$(page "$1")"
}
expect_page() {
    until_ok page_shown "$1" || fail "page from line $1: expected"$'\n'"$(page "$1")"$'\n'"got"$'\n'"$(cat "$work/clip")"
}
open_rom() {  # types $1 into the file dialog; with no $1 takes what it proposes
    click 45 20
    local dialog
    until_ok eval 'dialog=$(find_window "^(Apri|Open)$"); [[ -n $dialog ]]' || fail "no file dialog"
    until_ok has_focus "$dialog" || fail "the file dialog has no keyboard focus"
    if [[ -n ${1-} ]]; then
        xdotool key ctrl+a
        xdotool type --delay 10 "$1"
    fi
    xdotool key Return
    until_ok window_gone "^(Apri|Open)$" || fail "the file dialog did not accept ${1-its proposal}"
}
window_or_exit() {  # true once tovik's window is up or tovik has ended
    main=$(find_window "^Tovik v1\.0$")
    [[ -n $main ]] || ! kill -0 "$program_pid" 2>/dev/null
}
start_tovik() {  # starts tovik "$@" in $work/start and waits for its window
    local try
    for try in 1 2 3; do
        (cd "$work/start" && exec "$tovik" "$@" 2>"$work/tovik.log") &
        program_pid=$!
        until_ok window_or_exit || fail "no main window: $(cat "$work/tovik.log")"
        [[ -n $main ]] && break
        wait "$program_pid" || true
        program_pid=
        # A program that could not reach the display gets a new server;
        # anything else it said is the failure.
        grep -q "could not connect to display" "$work/tovik.log" ||
            fail "tovik ended before its window: $(cat "$work/tovik.log")"
        echo "tovik could not reach $DISPLAY (try $try); Xvfb said: $(tail -n 5 "$work/xvfb.log")" >&2
        restart_x
    done
    [[ -n $main ]] || fail "no main window: $(cat "$work/tovik.log")"
    geometry=$(xdotool getwindowgeometry "$main")
    [[ $geometry == *"Position: 131,107"* && $geometry == *"Geometry: 448x400"* ]] ||
        fail "window geometry: $geometry"
}
expect_error_box() {  # $1 the box's text; closes it with Return
    until_ok eval 'box=$(find_window "^tovik$"); [[ -n $box ]]' || fail "no error box"
    until_ok has_focus "$box" || fail "the error box has no keyboard focus"
    xdotool key ctrl+c
    local separator=---------------------------
    expect_clipboard "$separator"$'\n'"tovik"$'\n'"$separator"$'\n'"$1"$'\n'"$separator"$'\n'"OK   "$'\n'"$separator" \
        "error box"
    xdotool key Return
    until_ok window_gone "^tovik$" || fail "the error box did not close"
    until_ok has_focus "$main" || fail "the focus did not come back to the window"
}
exit_tovik() {  # "Esci": the program ends with exit code 0
    click 405 380
    local status=0
    timeout=10 until_ok eval '! kill -0 "$program_pid" 2>/dev/null' || fail "tovik did not exit"
    wait "$program_pid" || status=$?
    program_pid=
    ((status == 0)) || fail "tovik exited with $status"
}

start_tovik
until_ok has_focus "$main" || fail "the window has no keyboard focus"

# --- Open the ROM; page 0, then "1 linea giù". ---
open_rom "$rom"
expect_page 0
[[ -f $work/roms/temp.txt && ! -e $work/start/temp.txt ]] || fail "temp.txt is not beside the ROM"
[[ $(wc -l <"$work/roms/temp.txt") == "${#listing[@]}" ]] || fail "temp.txt does not hold ${#listing[@]} lines"

if [[ -n $screenshot ]]; then
    xdotool key shift+Tab  # the focus goes back to "Apri la ROM"; the view hides its selection
    sleep 0.5
    import -window root -crop 448x400+131+107 +repage "$screenshot"
fi

click 405 84
expect_page 1

# --- An error in the box: a name that does not exist, copied with Ctrl+C. ---
open_rom "$work/roms/manca.gb"
expect_error_box "File non trovato."

# The window still works after the error: the page is still there.
expect_page 1

# --- "Esci" ends the program with exit code 0; the listing stays. ---
exit_tovik
[[ -f $work/roms/temp.txt ]] || fail "temp.txt was removed"

# --- `tovik ROM`, started in another folder: the first page without a
# click, the listing beside the ROM, and the dialog proposing that file. ---
rm "$work/roms/temp.txt"
start_tovik "$rom"
expect_page 0
[[ -f $work/roms/temp.txt && ! -e $work/start/temp.txt ]] || fail "tovik ROM: temp.txt is not beside the ROM"
click 405 84
expect_page 1
open_rom
expect_page 0
exit_tovik

# --- `tovik MISSING`: the error box, then an ordinary open works. ---
start_tovik "$work/roms/manca.gb"
expect_error_box "File non trovato."
open_rom "$rom"
expect_page 0
exit_tovik

# No settings: nothing in the home, config, data or state folders (a cache
# of fonts or shaders may appear), and no file beside the listing.
kept=$(find "$work/home" "$work/config" "$work/data" "$work/state" -mindepth 1 -print)
[[ -z $kept ]] || fail "files kept after the session: $kept"
[[ $(ls -A "$work/roms") == $'prova.gb\ntemp.txt' ]] ||
    fail "files beside the ROM: $(ls -A "$work/roms")"
[[ -z $(ls -A "$work/start") ]] || fail "files in the start folder: $(ls -A "$work/start")"

echo "PASS: tovik end to end"
