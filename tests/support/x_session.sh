# An X server of the test's own for a program under test, sourced by the
# end-to-end scripts: the work folder and its cleanup, polling, the server,
# a home and XDG folders of the test's own, and the windows by name.
# Before sourcing, set `work_name` (the work folder's prefix) and
# `screen_size` (WIDTHxHEIGHT). Skips (77) when Xvfb or xdotool is missing.

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/$work_name-XXXXXX")
xvfb_pid=
program_pid=  # the program under test, while it runs
cleanup() {
    set +e
    if [[ -n $program_pid ]]; then
        kill "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Polls `$@` every 0.1 s for up to `$timeout` seconds (generous: the
# sanitizer build starts and paints slowly).
timeout=30
until_ok() {
    local tries=$((timeout * 10))
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The home and XDG folders the program runs with: the test checks that it
# leaves in them what it should, and nothing of the user's is touched.
mkdir -p "$work/home" "$work/config" "$work/data" "$work/state" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
use_private_home() {
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
        XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
}

# A server that names its display is not always one a client can reach yet
# (or still: another server starting at the same moment may take the
# display); the test waits until a client gets in. `-noreset` keeps the
# server as it is when its last client leaves, so a client that comes just
# then does not meet a server in the middle of starting over.
start_x() {
    : >"$work/display"
    Xvfb -displayfd 3 -noreset -screen 0 "${screen_size}x24" -nolisten tcp 3>"$work/display" 2>>"$work/xvfb.log" &
    xvfb_pid=$!
    until_ok grep -qs . "$work/display" || return 1
    export DISPLAY=":$(head -n1 "$work/display")"
    timeout=10 until_ok eval 'xdotool getdisplaygeometry >/dev/null 2>&1'
}
stop_x() {
    [[ -n $xvfb_pid ]] || return 0
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}
restart_x() {  # a new server, twice at most
    local try
    for try in 1 2; do
        stop_x
        start_x && return 0
    done
    fail "Xvfb did not start: $(tail -n 20 "$work/xvfb.log")"
}

find_window() {  # prints the id of the visible window whose name matches $1
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1
}
has_focus() {
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]
}
# Gives a window the focus, as a click would, again until it has it: a
# window just mapped on a busy machine may not take it the first time.
give_focus() {
    has_focus "$1" && return 0
    xdotool windowfocus "$1" 2>/dev/null || true
    sleep 0.1
    has_focus "$1"
}
window_gone() {
    [[ -z $(find_window "$1") ]]
}
