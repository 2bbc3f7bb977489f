#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the program as a screen reader meets it: on an X server of its own
# (Xvfb), with Qt's AT-SPI bridge on, on the demo site, inside the D-Bus
# session the caller gives (the accessibility bus is started from it), and
# lets atspi-walk.py drive and read it through AT-SPI alone.
#
# usage: run-atspi-walk.sh PROGRAM DEMOSITE DEMOSITE_DATA
set -euo pipefail
program=$1
demosite=$2
data=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb names the free one it took.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

mkfifo "$work/site-in"
"$demosite" --port 0 --data "$data" --stop-on-stdin-eof <"$work/site-in" >"$work/site-out" 2>&1 &
pids+=($!)
exec 4>"$work/site-in"
for _ in $(seq 600); do [ -s "$work/site-out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/site-out")
[ -n "$port" ] || { echo "the demo site did not start" >&2; exit 1; }

mkdir -p "$work/config/brelisko"
printf '[site]\nMainHost=localhost:%s\nLoginHost=login.localhost:%s\nAudioStorageDomain=localhost:%s\n' \
    "$port" "$port" "$port" >"$work/config/brelisko/settings.ini"

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    "$program" >"$work/program.log" 2>&1 &
pids+=($!)

status=0
/usr/bin/python3 "$here/atspi-walk.py" --port "$port" --folder "$work" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- the program's output:" >&2
    cat "$work/program.log" >&2
fi
exit "$status"
