#!/bin/sh
# TerminalProgress.sh - the progress line and Ctrl-C as an operator sees
# them, in a tmux pane 20 columns wide.
#
# First a real unload, of a database of some thousands of tables: its byte
# figure must grow while the tools still write their partial files, in the
# folders of the run, before any data file has its final name; the line must
# stay on one row of the pane with its numbers whole, and be gone when the
# unload ends.
#
# Then an unload that never ends: the tools are scripted to send a message,
# and the utility library's log file (VEMO_LOG_FILE) is a pipe that is full
# and never read, so the log line of that message waits inside the unload
# until the program ends. Ctrl-C must clear the line, say what it stopped
# and end the program with status 130.
#
#   TerminalProgress.sh WORK_FOLDER SQLITE3 PROGRAM...
#
# SQLITE3 is the sqlite3 shell that makes the database; PROGRAM... is the
# program with the words that run it (Wine's, say). Each wait below is for
# something to appear on the screen, bounded so that a program that never
# draws it fails instead of hanging.
set -eu

work=$1
sqlite3=$2
shift 2
. "$(dirname "$0")/TerminalSupport.sh"
mkdir -p "$work/reload"

# The pane's rows, taken once, so that every check of one moment reads the
# same screen: the unload may end meanwhile.
take() {
    taken=$(rows)
}
# The progress row as it fits in 19 columns, the numbers whole.
progress_row() {
    printf '%s\n' "$taken" | grep -E '^(unloading: )?[0-9]+\.[0-9] s, [0-9.]+ [kMGT]?B( written)?$' || true
}
# The row's byte figure in bytes; nothing while no row shows it.
figure() {
    progress_row | sed 's/^.* s, \([0-9.]*\) \([kMGT]*B\).*$/\1 \2/' |
        awk '{ scale["B"] = 1; scale["kB"] = 1e3; scale["MB"] = 1e6; scale["GB"] = 1e9; scale["TB"] = 1e12
               printf "%.0f\n", $1 * scale[$2] }'
}
shows_figure() {
    take
    [ -n "$(figure)" ]
}

# ---- A real unload ---------------------------------------------------------------

# Each data file reaches the disk before the next is written, so an unload
# of a few thousand small tables lasts seconds and writes a few megabytes.
awk 'BEGIN {
    print "BEGIN;"
    for (table = 0; table < 5000; ++table) {
        printf "CREATE TABLE t%d(id INTEGER PRIMARY KEY, name TEXT);\n", table
        printf "INSERT INTO t%d VALUES (1, \x27first\x27), (2, \x27second\x27);\n", table
    }
    print "COMMIT;"
}' | "$sqlite3" "$work/tables.db"

start_pane 20 "KARVEL_CONNECTION='UID=dba;DBF=$work/tables.db'
export KARVEL_CONNECTION" \
    "$@" unload --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/tables.db"

wait_until "the progress line with its byte figure" shows_figure
first=$(figure)
# More than the tools' lock and marker files hold, and more than at first.
grown_or_ended() {
    ended && return 0
    take
    now=$(figure)
    [ -n "$now" ] && [ "$now" -gt "$first" ] && [ "$now" -ge 100000 ]
}
wait_until "a byte figure grown past $first bytes" grown_or_ended
ended && fail "the unload ended before its byte figure grew past $first bytes"
# Data files only gain their final names: none has it now, so none had it
# when the figure was read, and the bytes it counts are the partial files.
ls "$work/data" 2>/dev/null | grep -q '\.dat$' &&
    fail "the byte figure grew past $first bytes only once data files had their final names"

# One row, of at most 19 columns: a line that wrapped would leave its start
# on another row at every redraw.
[ "$(printf '%s\n' "$taken" | grep -c .)" -eq 1 ] || fail "the progress line takes more than one row"
line=$(progress_row)
[ "${#line}" -le 19 ] || fail "the progress line fills the last column: '$line'"

# The unload may end by itself meanwhile, or by Ctrl-C; either way the line
# goes with it.
tmux -S "$socket" send-keys -t "$pane" C-c
wait_until "the end of the unload" ended
case "$(cat "$work/status")" in
0) screen | grep -q 'unloaded into ' || fail "no line says the unload succeeded" ;;
130) screen | grep -q 'karvel: interrupted: unload of ' || fail "no line says what was interrupted" ;;
*) fail "the unload ended with status $(cat "$work/status")" ;;
esac
take
[ -z "$(progress_row)" ] || fail "the progress line is still there: '$(progress_row)'"

# ---- An unload that waits until Ctrl-C --------------------------------------------

# The log pipe: held open for reading here, and filled up, so that a write
# into it neither fails nor completes.
mkfifo "$work/log"
exec 3<>"$work/log"
dd if=/dev/zero of="$work/log" bs=4096 count=1024 oflag=nonblock 2>/dev/null || true

start_pane 20 "VEMO_LOG_FILE='$work/log' DBTOOLS_UNLOAD_MESSAGES=waiting KARVEL_CONNECTION='UID=dba;ENG=old;DBN=books'
export VEMO_LOG_FILE DBTOOLS_UNLOAD_MESSAGES KARVEL_CONNECTION" \
    "$@" unload --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/books.db"

redrawn() {
    take
    now=$(progress_row)
    [ -n "$now" ] && [ "$now" != "$first" ]
}
wait_until "the progress line" shows_figure
first=$(progress_row)
wait_until "a redraw of the progress line" redrawn

tmux -S "$socket" send-keys -t "$pane" C-c
wait_until "the end of the program after Ctrl-C" ended
[ "$(cat "$work/status")" = 130 ] || fail "the program ended with status $(cat "$work/status"), not 130"

shown=$(screen)
printf '%s\n' "$shown" | grep -q ' s, ' && fail "the progress line is still there"
printf '%s\n' "$shown" | grep -Eq "karvel: interrupted: unload of [^ ]*books\.db into [^ ]*reload, after [0-9]+\.[0-9] s" ||
    fail "no line says what was interrupted"
echo "the byte figure of a real unload grew while its files were partial, the line kept to one row of 20 columns," \
    "and Ctrl-C cleared it and ended the program with 130"
