# TerminalSupport.sh - what the terminal tests share: karvel in a tmux pane
# of a given width, and waits for what appears there. Sourced, with `work`
# set to the test's folder, which it makes empty.
#
#   start_pane WIDTH SETUP PROGRAM...   runs PROGRAM... in the pane, after
#                                       the shell lines SETUP; its exit
#                                       status lands in $work/status, then
#                                       the shell lines in $afterwards run
#                                       on the same terminal (none unless set).
#                                       A second call ends the first pane.
#   wait_until WHAT COMMAND...          until COMMAND succeeds, for a minute
#                                       at most, else the test fails
#   ended, prompted                     whether the program has ended; whether
#                                       karvel asks for the connection string
#   type_at_prompt TEXT                 once karvel asks for the connection
#                                       string, types TEXT and Enter, and
#                                       waits for the program to end
#   rows, all_rows, screen              the pane's rows; its rows, those
#                                       scrolled off included; its whole text
#                                       with the rows joined
#   fail WHY                            ends the test, showing the pane

if ! command -v tmux >/dev/null 2>&1; then
    echo "skipped: tmux is not installed (scripts/install-deps installs it)"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
socket="$work/tmux.socket"
pane=karvel

cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAILED: $1"
    echo "--- the pane:"
    tmux -S "$socket" capture-pane -p -t "$pane" 2>/dev/null || true
    exit 1
}

# The shell in the pane keeps the program's exit status in a file: tmux may
# not have reaped the process yet when its terminal closes. Ctrl-C reaches
# the shell too, which waits for the program all the same; the program gets
# Ctrl-C as it would from an interactive shell. Each word of the program is
# quoted for that shell.
start_pane() {
    cleanup
    rm -f "$work/status"
    width=$1
    setup=$2
    shift 2
    quoted=""
    for word in "$@"; do
        quoted="$quoted '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
    done
    cat > "$work/run.sh" <<RUN
trap true INT
$setup
$quoted
echo \$? > '$work/status'
${afterwards:-}
RUN
    # The history holds what scrolled off, valgrind's report at the end of
    # the program in the memcheck build included, wrapped at 20 columns.
    printf 'set -g remain-on-exit on\nset -g status off\nset -g history-limit 100000\n' > "$work/tmux.conf"
    tmux -S "$socket" -f "$work/tmux.conf" new-session -d -s "$pane" -x "$width" -y 8 -c "$work" "sh '$work/run.sh'"
    [ "$(tmux -S "$socket" display-message -p -t "$pane" '#{pane_width}')" = "$width" ] ||
        fail "the pane is not $width columns wide"
}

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

all_rows() {
    tmux -S "$socket" capture-pane -p -S - -t "$pane"
}

# Wine's console wraps lines itself, so tmux cannot tell a wrapped row from
# a line: the rows joined read a message whole however it wrapped. -J keeps
# the spaces at the ends of rows, where a wrap may fall.
screen() {
    tmux -S "$socket" capture-pane -p -J -S - -t "$pane" | tr -d '\n'
}

ended() {
    [ -s "$work/status" ]
}

prompted() {
    screen | grep -q 'Connection string (not shown as you type it):'
}

type_at_prompt() {
    wait_until "the prompt for the connection string" prompted
    tmux -S "$socket" send-keys -t "$pane" -l "$1"
    tmux -S "$socket" send-keys -t "$pane" Enter
    wait_until "the end of the program after one Enter" ended
}
