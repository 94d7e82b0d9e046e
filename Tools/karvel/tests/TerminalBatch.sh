#!/bin/sh
# TerminalBatch.sh - the batch's status line and Ctrl-C as an operator sees
# them, in a tmux pane 40 columns wide.
#
# Three files, two unloads at a time, each of which waits until Ctrl-C: the
# tools are scripted to send a message, and the utility library's log file
# is a pipe that is full and never read (as in TerminalProgress.sh). The
# status line must show both running, in the widest form that fits in 39
# columns; Ctrl-C must stop both, clear the line, tell the summary and end
# the batch with status 130.
#
#   TerminalBatch.sh WORK_FOLDER PROGRAM...
set -eu

work=$1
shift
. "$(dirname "$0")/TerminalSupport.sh"

printf 'database\treloadDir\tunloadDir\n' > "$work/fleet.tsv"
for site in 0 1 2; do
    mkdir -p "$work/r$site"
    printf '%s\t%s\t%s\n' "$work/site$site.db" "$work/r$site" "$work/r$site/data" >> "$work/fleet.tsv"
done
mkfifo "$work/log"
exec 3<>"$work/log"
dd if=/dev/zero of="$work/log" bs=4096 count=1024 oflag=nonblock 2>/dev/null || true

start_pane 40 "VEMO_LOG_FILE='$work/log' DBTOOLS_UNLOAD_MESSAGES=waiting KARVEL_CONNECTION='UID=dba;ENG=old;DBN=fleet'
export VEMO_LOG_FILE DBTOOLS_UNLOAD_MESSAGES KARVEL_CONNECTION" \
    "$@" batch --jobs 2 "$work/fleet.tsv"

# "batch: 0 of 3 done, ..., 0 B written" is wider: the form without the
# prefix and the word is the widest that fits.
status_row() {
    rows | grep -E '^0 of 3 done, 0 failed, 2 running, [0-9.]+ [kMGT]?B$'
}
wait_until "the status line with two unloads running" status_row
line=$(status_row)
[ "${#line}" -le 39 ] || fail "the status line fills the last column: '$line'"

tmux -S "$socket" send-keys -t "$pane" C-c
wait_until "the end of the batch after Ctrl-C" ended
[ "$(cat "$work/status")" = 130 ] || fail "the batch ended with status $(cat "$work/status"), not 130"
rows | grep -q ' running' && fail "the status line is still there"
screen | grep -q '3 files: 0 succeeded, 0 failed, 2 interrupted, 1 not run' || fail "no summary of the interrupt"
echo "the status line showed two unloads running in 39 columns, and Ctrl-C stopped both and ended the batch with 130"
