#!/bin/sh
# TerminalPasswordMask.sh - a password typed at karvel's prompt stays off
# the terminal after Enter too: the connection string has a blank in place
# of the ";" before PWD, so that the password is part of the DBF value, which
# the warning about --database shows.
#
#   TerminalPasswordMask.sh WORK_FOLDER PROGRAM...
#
# PROGRAM... is the program with the words that run it (Wine's, say). The
# tools are scripted to succeed, so the run ends as soon as the line is read.
set -eu

work=$1
shift
. "$(dirname "$0")/TerminalSupport.sh"
mkdir -p "$work/reload"

start_pane 200 "DBTOOLS_RESULTS=Unload=0
export DBTOOLS_RESULTS" \
    "$@" unload -v --reload-dir "$work/reload" --unload-dir "$work/data" --database "$work/books.db" \
    --connection-file -

type_at_prompt "UID=dba;DBF=$work/ledger.db PWD=Secret9417;DBN=ledger"
[ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status"), not 0"

shown=$(screen)
printf '%s\n' "$shown" | grep -q 'Secret9417' && fail "the password is shown"
printf '%s\n' "$shown" | grep -q 'ledger.db PWD=\*\*\*\*' || fail "no warning shows the DBF value, masked"
echo "the password typed at the prompt was shown nowhere, and the warning masked it"
