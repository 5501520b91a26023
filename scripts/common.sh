# Shared by scripts/run.sh and scripts/test.sh: installs what is missing
# from Debian's packages and configures the build folder.

# ensure_packages PKG...: installs the missing ones (as root), or names them.
ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the program needs; fonts-liberation stands in for the
# window's "MS Sans Serif" and "Courier New", qt6-translations-l10n puts
# Qt's own dialogs in Italian, sdcc assembles the exported source.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev qt6-translations-l10n libgtest-dev libbenchmark-dev fonts-liberation sdcc)
# librsvg2-bin: rsvg-convert renders the icon's sizes from its one drawing.
BUILD_PACKAGES+=(librsvg2-bin)
# libmgba-dev: tovik-dump --run plays the ROM in mGBA's library.
BUILD_PACKAGES+=(libmgba-dev)
# libpng-dev: the export draws tiles as PNG pictures; zlib1g-dev: the CRC-32
# of the files the export lists in its folder.
BUILD_PACKAGES+=(libpng-dev zlib1g-dev)

# configure DIR [cmake args...]
configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
