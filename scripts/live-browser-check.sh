#!/bin/bash
# Looks at the live results as a spectator would, by hand (not part of the
# test suite: it needs Chromium and takes about a minute). The program runs
# under Xvfb with a settings file of its own and is timed by keys; Chromium
# shows / and /sprecher beside it. Screenshots of the whole screen go to the
# folder given (default /tmp/live-check); look at them. Needs the Debian
# packages xvfb, xdotool, imagemagick and chromium.
# Usage: scripts/live-browser-check.sh [folder] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-/tmp/live-check}")
program=$(realpath "${2:-build/test/bin/taktora-marathon}")
port=18080
display=:97
mkdir -p "$out"
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DISPLAY=$display LANG=de_DE.UTF-8 ASAN_OPTIONS=detect_leaks=0
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$home"
}
trap cleanup EXIT

# Two X screens: the program and the browsers on the first, the announcer window on the second.
Xvfb $display -screen 0 1920x1080x24 -screen 1 1920x1080x24 -nolisten tcp &
pids+=($!)
sleep 1

shot() { sleep "${2:-0}"; import -display "${3:-$display.0}" -window root "$out/$1.png"; echo "screenshot $out/$1.png"; }
window_of() { xdotool search --sync --onlyvisible --pid "$1" --name "$2" | head -1; }

# A first run with the live results off: no port is opened. Closing it writes the settings file.
(cd "$home" && exec "$program") &
app=$!
pids+=($app)
main=$(window_of "$app" "Taktora")
sleep 1
echo "listening while off (expect nothing):"
ss -ltnp | grep "pid=$app," || echo "  nothing"
xdotool windowfocus --sync "$main" key alt+b
wait "$app" || true
ini=$(find "$XDG_CONFIG_HOME" -name '*.ini' | head -1)
sed -i "s/^Web=.*/Web=1/; s/^WebPort=.*/WebPort=$port/" "$ini"

(cd "$home" && exec "$program") &
app=$!
pids+=($app)
main=$(window_of "$app" "Taktora")
xdotool windowmove "$main" 0 0
sleep 1
echo "listening while on:"
ss -ltnp | grep "pid=$app," || echo "  nothing"

chromium_at() { # url x y width height profile
    chromium --no-sandbox --test-type --disable-features=Translate --lang=de-DE --disable-gpu --no-first-run --user-data-dir="$home/$6" --app="$1" \
        --window-position="$2,$3" --window-size="$4,$5" >/dev/null 2>&1 &
    pids+=($!)
}
chromium_at "http://127.0.0.1:$port/" 0 460 960 620 browser-results
chromium_at "http://127.0.0.1:$port/sprecher" 960 0 960 1080 browser-announcer
sleep 6
shot 1-before-start

type_finish() { xdotool windowfocus --sync "$main" type --delay 30 "$1"; xdotool key Return; }
xdotool windowfocus --sync "$main" key F5
sleep 1
for number in 17 4 251; do type_finish "$number"; sleep 0.5; done
shot 2-three-finishers 3
# The number box takes five characters: markup that would show bold if it were read as such.
type_finish '<b>7'
type_finish 99
shot 3-hostile-number 3

# Corrects the first finisher's number 17 to 71 in the protocol's in-place editor.
xdotool windowfocus --sync "$main" key F9
sleep 0.5
xdotool mousemove --window "$main" 548 107 click --repeat 2 --delay 100 1
sleep 0.5
xdotool key ctrl+a type "71"
xdotool key Return
shot 4-corrected 3

# The announcer window by its key: it opens on the screen it was last on,
# here the second one (an operator's earlier run, written into its place file).
place=$(dirname "$ini")/$(basename "$ini" .ini)-sprecher.ini
printf '[General]\nScreen=screen\nScreenNumber=1\nGeometry=@Rect(60 40 1600 900)\nFullScreen=false\n' >"$place"
xdotool windowfocus --sync "$main" key F7
sleep 2
shot 5-announcer-second-screen 0 "$display.1"
shot 6-first-screen 0
echo "announcer place file after the run:"
xdotool windowfocus --sync "$main" key alt+b
sleep 2
cat "$place"
