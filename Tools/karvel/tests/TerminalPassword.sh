#!/bin/sh
# TerminalPassword.sh - a connection string typed at karvel's prompt, as an
# operator types a password: `--connection-file -` on a terminal asks for it
# on standard error, does not show what is typed, and takes it at the first
# Enter.
#
#   TerminalPassword.sh WORK_FOLDER PROGRAM...
#
# PROGRAM... is the program with the words that run it (Wine's, say). The
# tools are scripted to succeed, so the run ends as soon as the line is read.
set -eu

work=$1
shift
. "$(dirname "$0")/TerminalSupport.sh"
mkdir -p "$work/reload"

start_pane 80 "DBTOOLS_RESULTS=Unload=0
export DBTOOLS_RESULTS" \
    "$@" unload --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/books.db" --connection-file -

type_at_prompt 'UID=dba;PWD=hunter2;ENG=old;DBN=books'
[ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status"), not 0"

shown=$(screen)
printf '%s\n' "$shown" | grep -q 'hunter2' && fail "what was typed is shown"
printf '%s\n' "$shown" | grep -q 'unloaded into ' || fail "no line says the unload succeeded"
echo "the prompt came on standard error, the typed line was not shown, and one Enter ended it"
