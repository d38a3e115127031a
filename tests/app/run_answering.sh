#!/usr/bin/env bash
# Runs didfwupdate on a private X display and answers every message box with Return, as a user pressing
# OK or Yes would, until the program and any instance it started have ended. Exits with the program's
# status. Usage: run_answering.sh SCREENSHOT|- PROGRAM ARGUMENTS...
screenshot=$1
shift
program=$1
"$@" &
pid=$!
sleep 2
if [[ $screenshot != - ]]; then
    import -window root "$screenshot"
fi
for _ in $(seq 1 120); do
    if ! kill -0 "$pid" 2>/dev/null && ! pgrep -f -- "^$program " >/dev/null; then
        break
    fi
    xdotool key Return 2>/dev/null
    sleep 0.5
done
wait "$pid"
