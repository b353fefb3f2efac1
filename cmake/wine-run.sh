#!/bin/sh
# Runs a cross-built test program under wine: wine-run.sh WINE PROGRAM ARGS...
# A start that never reaches the program (no output at all and a failing
# status, seen once in some thousands of starts on a busy machine) is tried
# again, up to three times in all; whatever the program printed or returned
# stands as it is.
wine=$1
shift
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2 3; do
    "$wine" "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
        break
    fi
    echo "wine-run.sh: wine gave status $status before $1 printed anything (try $try of 3)" >&2
    sleep 1
done
cat "$out"
cat "$err" >&2
exit "$status"
