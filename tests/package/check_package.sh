#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it:
# lintian (errors and warnings fail), its file list and control fields, stripped programs,
# manual pages, copyright, desktop entry and icons; then runs the programs
# extracted from it against the build's own.
#
# Usage: check_package.sh BUILD_DIR
set -euo pipefail

build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
deb=$build/tovik_${version}_$(dpkg --print-architecture).deb
# The emulator's module is a private plugin in the multiarch library folder.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
rm -f "$deb"
cmake --build "$build" --target package >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
[[ -f $deb ]] || fail "no $deb"

# --- lintian: every tag shown, errors and warnings fail.
status=0
lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
((status == 0)) || fail "lintian reports errors or warnings"

# --- The files, exactly.
expected=(
    ./usr/bin/tovik
    ./usr/bin/tovik-dump
    ./usr/bin/tovik-esplora
    "./usr/lib/$multiarch/tovik/tovik-run.so"
    ./usr/share/applications/tovik-esplora.desktop
    ./usr/share/applications/tovik.desktop
    ./usr/share/doc/tovik/changelog.gz
    ./usr/share/doc/tovik/copyright
    ./usr/share/icons/hicolor/128x128/apps/tovik.png
    ./usr/share/icons/hicolor/256x256/apps/tovik.png
    ./usr/share/icons/hicolor/32x32/apps/tovik.png
    ./usr/share/icons/hicolor/48x48/apps/tovik.png
    ./usr/share/icons/hicolor/64x64/apps/tovik.png
    ./usr/share/icons/hicolor/scalable/apps/tovik.svg
    ./usr/share/man/man1/tovik-dump.1.gz
    ./usr/share/man/man1/tovik-esplora.1.gz
    ./usr/share/man/man1/tovik.1.gz
)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
diff -u <(printf '%s\n' "${expected[@]}" | sort) "$work/files" || fail "the package's files differ from the list"
if dpkg-deb -c "$deb" | awk '{ print $1, $2 }' | grep -v -e '^-rwxr-xr-x root/root$' -e '^-rw-r--r-- root/root$' \
    -e '^drwxr-xr-x root/root$'; then
    fail "unusual modes or owners above"
fi

# --- Control fields: the libraries from dpkg-shlibdeps, the rest by hand.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tovik && $(field Version) == "$version" ]] || fail "package or version"
depends=$(field Depends)
for dep in fonts-liberation qt6-qpa-plugins libqt6widgets6 libqt6core6 libpng16-16 zlib1g libstdc++6 libc6; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
# mGBA's library only for --run, which says so when it is missing.
[[ $depends != *mgba* ]] || fail "Depends holds mGBA's library: $depends"
recommends=$(field Recommends)
[[ $recommends =~ ^libmgba0\.10\ \(\>=\ [^\)]+\),\ qt6-translations-l10n$ ]] || fail "Recommends: $recommends"
[[ $(field Suggests) == "sdcc, make, python3" ]] || fail "Suggests: $(field Suggests)"

# --- Unpacked: checksums, stripped programs, documents, desktop entry, icons.
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
(cd "$root" && md5sum --quiet -c "$work/control/md5sums") || fail "md5sums"

for binary in bin/tovik bin/tovik-dump bin/tovik-esplora "lib/$multiarch/tovik/tovik-run.so"; do
    sections=$(readelf -S -W "$root/usr/$binary") || fail "$binary is not an ELF file"
    if grep -qE '\.symtab|\.debug_|\.comment' <<<"$sections"; then
        fail "$binary is not stripped"
    fi
done

for page in tovik tovik-dump tovik-esplora; do
    gz=$root/usr/share/man/man1/$page.1.gz
    gzip -t "$gz" || fail "$page.1.gz is not gzip"
    text=$(zcat "$gz")
    for heading in NOME SINTASSI DESCRIZIONE OPZIONI FILE "\"STATO D'USCITA\"" ESEMPI; do
        grep -qx ".SH $heading" <<<"$text" || fail "$page.1 lacks .SH $heading"
    done
    if [[ $page == tovik-esplora ]]; then
        # Every key of the window, each under its own .TP heading.
        grep -qx ".SH TASTI" <<<"$text" || fail "$page.1 lacks .SH TASTI"
        for keys in '.B G' '.B Invio' '.BR Alt+Sinistra ", " Esc' '.B Alt+Destra' '.B X' '.B N' \
            '.BR C ", " D ", " T ", " I' '.BR Ctrl+F ", " F3' '.B Ctrl+C' '.B Ctrl+E' '.B Ctrl+R' \
            '.BR Ctrl+O ", " Ctrl+Q'; do
            grep -A1 -x '.TP' <<<"$text" | grep -qxF -- "$keys" || fail "$page.1 does not list the keys $keys"
        done
        grep -qF 'ROM.sym' <<<"$text" || fail "$page.1 does not name the .sym"
    else
        grep -q 'temp\.txt' <<<"$text" || fail "$page.1 does not name temp.txt"
    fi
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page.1: $warnings"
done
zcat "$root/usr/share/man/man1/tovik-dump.1.gz" | grep -qF -- '\-\-asm' || fail "tovik-dump.1 lacks --asm"
# What whatis shows, written here by hand.
whatis_line() { zcat "$root/usr/share/man/man1/$1.1.gz" | sed -n '/^\.SH NOME$/{n;p;q}'; }
[[ $(whatis_line tovik) == 'tovik \- disassemblatore di ROM di Game Boy o Game Boy Color' ]] ||
    fail "tovik.1 NOME: $(whatis_line tovik)"
[[ $(whatis_line tovik-dump) == 'tovik\-dump \- disassembla ROM di Game Boy o Game Boy Color dalla riga di comando' ]] ||
    fail "tovik-dump.1 NOME: $(whatis_line tovik-dump)"
[[ $(whatis_line tovik-esplora) == 'tovik\-esplora \- legge, segue, nomina e segna una ROM di Game Boy analizzata' ]] ||
    fail "tovik-esplora.1 NOME: $(whatis_line tovik-esplora)"

gzip -t "$root/usr/share/doc/tovik/changelog.gz" || fail "changelog.gz is not gzip"
zcat "$root/usr/share/doc/tovik/changelog.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] || fail "changelog version"
head -n1 "$root/usr/share/doc/tovik/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"

desktop=$root/usr/share/applications/tovik.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tovik %f' "$desktop" || fail "desktop entry Exec"
grep -qx 'GenericName=Disassemblatore per Game Boy' "$desktop" || fail "desktop entry GenericName"
grep -qx 'Comment=Disassembla una ROM di Game Boy o Game Boy Color e ne mostra il listato' "$desktop" ||
    fail "desktop entry Comment"
grep -qx 'MimeType=application/x-gameboy-rom;application/x-gameboy-color-rom;' "$desktop" ||
    fail "desktop entry MimeType"

# The explorer's entry: its own name and program, offered for the same files.
explorer=$root/usr/share/applications/tovik-esplora.desktop
desktop-file-validate "$explorer" || fail "desktop-file-validate tovik-esplora.desktop"
grep -qx 'Name=Tovik Esplora' "$explorer" || fail "explorer entry Name"
grep -qx 'Exec=tovik-esplora %f' "$explorer" || fail "explorer entry Exec"
grep -qx 'Icon=tovik' "$explorer" || fail "explorer entry Icon"
grep -qx 'MimeType=application/x-gameboy-rom;application/x-gameboy-color-rom;' "$explorer" ||
    fail "explorer entry MimeType"

for size in 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/tovik.png
    # The PNG signature, then IHDR's width and height as 32-bit big-endian.
    read -r -a header <<<"$(od -An -tx1 -N24 -v "$png" | tr -s ' \n' ' ')"
    [[ ${header[*]:0:8} == "89 50 4e 47 0d 0a 1a 0a" ]] || fail "$size: not a PNG"
    want=$(printf '00 00 %02x %02x' $((size >> 8)) $((size & 255)))
    [[ ${header[*]:16:4} == "$want" && ${header[*]:20:4} == "$want" ]] ||
        fail "icon ${size}x${size} is ${header[*]:16:8}"
done

# --- The extracted programs: the same listing bytes as the build's, and
# their versions. No display: --version must not need one.
rom=$work/rom.gb
head -c 65536 "$build/tools/tovik-dump" >"$rom"  # plenty of different opcodes
printf '\x00\xC3\x50\x01' | dd of="$rom" bs=1 seek=256 conv=notrunc status=none
"$build/tools/tovik-dump" "$rom" >"$work/built.txt"
"$root/usr/bin/tovik-dump" "$rom" >"$work/packaged.txt"
(($(wc -l <"$work/built.txt") > 10000)) || fail "the build's listing is short"
cmp "$work/built.txt" "$work/packaged.txt" || fail "the packaged tovik-dump writes another listing"
[[ $("$root/usr/bin/tovik-dump" --version) == "tovik-dump $version" ]] || fail "tovik-dump --version"
# --run finds the packaged module beside the packaged program.
# mGBA takes a cartridge by the logo at 0x0104; 0150 jr 0150 loops.
game=$work/game.gb
head -c 32768 /dev/zero >"$game"
printf '\x00\xC3\x50\x01\xCE\xED\x66\x66\xCC\x0D\x00\x0B\x03\x73\x00\x83\x00\x0C\x00\x0D\x00\x08\x11\x1F\x88\x89\x00\x0E\xDC\xCC\x6E\xE6\xDD\xDD\xD9\x99\xBB\xBB\x67\x63\x6E\x0E\xEC\xCC\xDD\xDC\x99\x9F\xBB\xB9\x33\x3E' |
    dd of="$game" bs=1 seek=256 conv=notrunc status=none
printf '\x18\xFE' | dd of="$game" bs=1 seek=336 conv=notrunc status=none
"$root/usr/bin/tovik-dump" --asm "$work/run" --run 2 "$game" 2>"$work/run.err" || fail "tovik-dump --run: $(cat "$work/run.err")"
[[ $(cat "$work/run.err") == "tovik-dump: ROM eseguita in mGBA per 2 fotogrammi" ]] || fail "--run: $(cat "$work/run.err")"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/tovik" --version) == "tovik $version" ]] ||
    fail "tovik --version"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/tovik-esplora" --version) == "tovik-esplora $version" ]] ||
    fail "tovik-esplora --version"

echo "PASS: $(basename "$deb")"
