#!/bin/sh
# TerminalProgress.sh - the progress line and Ctrl-C as an operator sees
# them: karvel unloads in a tmux pane 20 columns wide, the progress line must
# stay on one row of it, and Ctrl-C must clear it, say what it stopped and
# end the program with status 130.
#
#   TerminalProgress.sh WORK_FOLDER PROGRAM...
#
# PROGRAM... is the program with the words that run it (Wine's, say). The
# unload must still be running when Ctrl-C comes, however fast the machine:
# the tools are scripted to send a message, and the utility library's log
# file (VEMO_LOG_FILE) is a pipe that is full and never read, so the log
# line of that message waits inside the unload until the program ends.
# Each wait below is for something to appear on the screen, bounded so that
# a program that never draws it fails instead of hanging.
set -eu

if ! command -v tmux >/dev/null 2>&1; then
    echo "skipped: tmux is not installed (scripts/install-deps installs it)"
    exit 77
fi

work=$1
shift
rm -rf "$work"
mkdir -p "$work/reload"
socket="$work/tmux.socket"
pane=karvel

cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    exec 3>&- || true
}
trap cleanup EXIT

fail() {
    echo "FAILED: $1"
    echo "--- the pane:"
    tmux -S "$socket" capture-pane -p -t "$pane" 2>/dev/null || true
    exit 1
}

# The log pipe: held open for reading here, and filled up, so that a write
# into it neither fails nor completes.
mkfifo "$work/log"
exec 3<>"$work/log"
dd if=/dev/zero of="$work/log" bs=4096 count=1024 oflag=nonblock 2>/dev/null || true

# The pane runs the program alone; each word is quoted for the shell there.
quoted=""
for word in "$@" unload --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/books.db"; do
    quoted="$quoted '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done
# The shell there keeps the program's exit status in a file: tmux may not
# have reaped the process yet when its terminal closes. Ctrl-C reaches the
# shell too, which waits for the program all the same; the program gets
# Ctrl-C as it would from an interactive shell.
cat > "$work/run.sh" <<EOF
trap true INT
VEMO_LOG_FILE='$work/log' DBTOOLS_UNLOAD_MESSAGES=waiting KARVEL_CONNECTION='UID=dba;ENG=old;DBN=books'
export VEMO_LOG_FILE DBTOOLS_UNLOAD_MESSAGES KARVEL_CONNECTION
$quoted
echo \$? > '$work/status'
EOF
printf 'set -g remain-on-exit on\nset -g status off\n' > "$work/tmux.conf"
tmux -S "$socket" -f "$work/tmux.conf" new-session -d -s "$pane" -x 20 -y 8 -c "$work" "sh '$work/run.sh'"

# wait_until WHAT COMMAND...: until COMMAND succeeds, for a minute at most.
wait_until() {
    what=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt 600 ] || fail "$what did not come"
        sleep 0.1
    done
}

rows() {
    tmux -S "$socket" capture-pane -p -t "$pane"
}
progress_row() {
    rows | grep '^unloading:' || true
}
shows_progress() {
    [ -n "$(progress_row)" ]
}
redrawn() {
    now=$(progress_row)
    [ -n "$now" ] && [ "$now" != "$first" ]
}

[ "$(tmux -S "$socket" display-message -p -t "$pane" '#{pane_width}')" = 20 ] || fail "the pane is not 20 columns wide"
wait_until "the progress line" shows_progress
first=$(progress_row)
wait_until "a redraw of the progress line" redrawn

# One row, cut to 19 columns: a line that wrapped would leave its start on
# another row at every redraw.
[ "$(rows | grep -c .)" -eq 1 ] || fail "the progress line takes more than one row"
line=$(progress_row)
[ "${#line}" -le 19 ] || fail "the progress line fills the last column: '$line'"
printf '%s\n' "$line" | grep -Eq '^unloading: [0-9]+\.[0-9] s' || fail "the progress line reads '$line'"

tmux -S "$socket" send-keys -t "$pane" C-c
ended() {
    [ -s "$work/status" ]
}
wait_until "the end of the program after Ctrl-C" ended
[ "$(cat "$work/status")" = 130 ] || fail "the program ended with status $(cat "$work/status"), not 130"

# The rows joined, to read a message whole however it wrapped: Wine's
# console wraps lines itself, so tmux cannot tell a wrapped row from a line.
# -J keeps the spaces at the ends of rows, where a wrap may fall.
screen=$(tmux -S "$socket" capture-pane -p -J -S - -t "$pane" | tr -d '\n')
printf '%s\n' "$screen" | grep -q 'unloading' && fail "the progress line is still there"
printf '%s\n' "$screen" | grep -Eq "karvel: interrupted: unload of [^ ]*books\.db into [^ ]*reload, after [0-9]+\.[0-9] s" ||
    fail "no line says what was interrupted"
echo "the progress line kept to one row of 20 columns, and Ctrl-C cleared it and ended the program with 130"
