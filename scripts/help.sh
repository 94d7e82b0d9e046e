# help.sh - the scripts' --help, sourced by each before it reads its
# arguments: --help (or -h) prints the opening comment of the script, which
# says what it does and how it is called, and ends it.
case "${1:-}" in
-h | --help)
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
esac
