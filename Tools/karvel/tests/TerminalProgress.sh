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

work=$1
shift
. "$(dirname "$0")/TerminalSupport.sh"
mkdir -p "$work/reload"

# The log pipe: held open for reading here, and filled up, so that a write
# into it neither fails nor completes.
mkfifo "$work/log"
exec 3<>"$work/log"
dd if=/dev/zero of="$work/log" bs=4096 count=1024 oflag=nonblock 2>/dev/null || true

start_pane 20 "VEMO_LOG_FILE='$work/log' DBTOOLS_UNLOAD_MESSAGES=waiting KARVEL_CONNECTION='UID=dba;ENG=old;DBN=books'
export VEMO_LOG_FILE DBTOOLS_UNLOAD_MESSAGES KARVEL_CONNECTION" \
    "$@" unload --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/books.db"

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
wait_until "the end of the program after Ctrl-C" ended
[ "$(cat "$work/status")" = 130 ] || fail "the program ended with status $(cat "$work/status"), not 130"

shown=$(screen)
printf '%s\n' "$shown" | grep -q 'unloading' && fail "the progress line is still there"
printf '%s\n' "$shown" | grep -Eq "karvel: interrupted: unload of [^ ]*books\.db into [^ ]*reload, after [0-9]+\.[0-9] s" ||
    fail "no line says what was interrupted"
echo "the progress line kept to one row of 20 columns, and Ctrl-C cleared it and ended the program with 130"
