#!/usr/bin/env bash
# Runs a program on the X display of DISPLAY under a small window manager (icewm), as a desktop would:
# a window manager frames each window, and places it, which Xvfb alone does not. Exits 77 (skipped)
# without icewm. Usage: with_window_manager.sh PROGRAM ARGUMENTS...
if ! command -v icewm >/dev/null; then
    echo "icewm is not installed (scripts/setup --test installs it)" >&2
    exit 77
fi
icewm >/dev/null 2>&1 &
manager=$!
# Time for the manager to take the display.
sleep 1
"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit $status
