#!/bin/sh
# TerminalCodePage.sh - non-ASCII text on a terminal, on standard output and
# on standard error, reads as it was given: on Windows the program writes a
# console in the console's output code page, not in the ANSI code page its
# texts are in (C.UTF-8 has Wine take Windows-1252 for that, and a console
# code page of its own).
#
#   TerminalCodePage.sh WORK_FOLDER PROGRAM...
#
# PROGRAM... is the program with the words that run it (Wine's, say).
set -eu

work=$1
shift
. "$(dirname "$0")/TerminalSupport.sh"

file='C:\Daten\Bücher Ärger.db'

# run_program RESULT PROGRAM...: rename-log of $file in a fresh pane, the
# tools scripted to answer RESULT; the pane's text is left in $work/screen.
run_program() {
    result=$1
    shift
    cleanup
    rm -f "$work/status"
    start_pane 200 "LC_ALL=C.UTF-8 DBTOOLS_RESULTS=RenameLog=$result
export LC_ALL DBTOOLS_RESULTS" "$@" rename-log "$file"
    wait_until "the end of the program" ended
    screen > "$work/screen"
}

run_program 0 "$@"
[ "$(cat "$work/status")" = 0 ] || fail "the rename ended with status $(cat "$work/status"), not 0"
grep -q 'renamed to Bücher Ärger.db.TLG' "$work/screen" || fail "standard output does not read as given"

run_program 0xFFFF "$@"
[ "$(cat "$work/status")" = 1 ] || fail "the failed rename ended with status $(cat "$work/status"), not 1"
grep -q 'filename:C:\\Daten\\Bücher Ärger.db' "$work/screen" || fail "standard error does not read as given"
echo "standard output and standard error read on the terminal as given"
