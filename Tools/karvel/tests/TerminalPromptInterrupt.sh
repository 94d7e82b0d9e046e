#!/bin/sh
# TerminalPromptInterrupt.sh - Ctrl-C at karvel's prompt for the connection
# string: the operator cancelled, so `karvel ... && next-step` must not go
# on. The program ends the prompt's line, says it was interrupted, ends with
# status 130, and leaves the terminal's echo on for the shell after it.
#
#   TerminalPromptInterrupt.sh WORK_FOLDER PROGRAM...
#
# PROGRAM... is the program with the words that run it (Wine's, say). After
# the program the pane's shell reads a line, which the test types: it shows
# only when the terminal echoes again.
set -eu

work=$1
shift
. "$(dirname "$0")/TerminalSupport.sh"
mkdir -p "$work/reload"

afterwards="read typed && echo \"\$typed\" > '$work/typed'"
start_pane 80 "DBTOOLS_RESULTS=Unload=0
export DBTOOLS_RESULTS" \
    "$@" unload --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/books.db" --connection-file -

wait_until "the prompt for the connection string" prompted
tmux -S "$socket" send-keys -t "$pane" C-c
wait_until "the end of the program after Ctrl-C" ended
[ "$(cat "$work/status")" = 130 ] || fail "the program ended with status $(cat "$work/status"), not 130"

# The message on a row of its own: the prompt's line was ended first.
all_rows | grep -qx 'karvel: interrupted' || fail "no row of its own says 'karvel: interrupted'"
all_rows | grep -q 'unloaded into ' && fail "the unload ran after Ctrl-C"

tmux -S "$socket" send-keys -t "$pane" -l 'typed after the end'
tmux -S "$socket" send-keys -t "$pane" Enter
read_back() {
    [ -s "$work/typed" ]
}
wait_until "the line typed at the shell after the program" read_back
[ "$(cat "$work/typed")" = 'typed after the end' ] || fail "the shell read '$(cat "$work/typed")'"
screen | grep -q 'typed after the end' || fail "what was typed after the program is not shown: the echo is still off"
echo "Ctrl-C at the prompt ended its line, said so, ended the program with 130 and left the echo on"
