#!/bin/bash
# Times a chip race as an operator would, by hand (not part of the test
# suite): the program under Xvfb with real keys, the decoder simulator at the
# finish and the start, misbehaving (six decimals, garbled records, a reset of
# its passing file), typed finishes and Ctrl+Z among the chip finishes, a
# kill -9 in mid-race and the restore, the lists, a close and a restart.
# Screenshots and the files the program wrote go to the folder given (default
# /tmp/race-day); it ends by comparing the exit protocol with the simulator's
# truth: every runner once. Needs xvfb, xdotool and imagemagick.
# Usage: scripts/race-day.sh [folder] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-/tmp/race-day}")
bin=$(realpath "${2:-build/test}")/bin
display=:94
port=13601
rm -rf "$out" && mkdir -p "$out"
home=$out/home
mkdir -p "$home/config" "$home/data" "$home/run" && chmod 700 "$home/run"
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
export DISPLAY=$display LANG=de_DE.UTF-8 ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

Xvfb $display -screen 0 1600x1000x24 -nolisten tcp &
pids+=($!)
sleep 1
shot() { sleep "${2:-0}"; import -display $display -window root "$out/$1.png"; echo "screenshot $out/$1.png"; }
start_program() {
    (cd "$home" && exec "$bin/taktora-marathon") >>"$out/program.log" 2>&1 &
    app=$!
    pids+=($app)
    main=$(xdotool search --sync --onlyvisible --pid "$app" --name "Taktora-Marathon 1" | head -1)
    sleep 2
}
# Return in the program's message box (titled as the program).
answer_box() {
    box=$(xdotool search --sync --onlyvisible --pid "$app" --name "^Taktora-Marathon$" | head -1)
    xdotool windowfocus --sync "$box" key Return
}
# The main window found afresh each time: Qt may give it a new X window.
focus_main() {
    main=$(xdotool search --onlyvisible --pid "$app" --name "Taktora-Marathon 1" | head -1)
    xdotool windowfocus --sync "$main"
}
keys() { focus_main; xdotool key --delay 80 "$@"; }
type_finish() { focus_main; xdotool type --delay 60 "$1"; xdotool key Return; sleep 0.3; }

cat >"$home/config/taktora-marathon.ini" <<EOF
[General]
Acc=2
Alg=0
C1=0
C2=65535
C3=4210752
C4=65280
Capture=0
Dist=10000
FilterInd=2
Height=426
Left=0
Port=0
Sound=0
Top=0
Web=1
WebPort=18093
Width=800
MinFinishSeconds=0
Decoder1=127.0.0.1:$port,Ziel
Decoder2=127.0.0.1:$((port + 1)),Start
DecoderAlarmSeconds=30
EOF

# The simulator reads its commands from a pipe kept open by this script.
mkfifo "$out/sim.in"
exec 7<>"$out/sim.in"
"$bin/taktora-decoder-sim" --local --port $port --runners 200 --speed 30 --gun 20 --decimals 6 \
    --garble-every 37 --startlist "$home/start.csv" --truth "$out/truth.csv" <"$out/sim.in" >"$out/sim.log" 2>&1 &
pids+=($!)
sim_started=$(date +%s)
sleep 1

start_program
shot 1-started
# The start list through the list button and its file dialog.
xdotool mousemove --window "$main" 37 392 click 1
sleep 2
xdotool type --delay 30 "$home/start.csv"
xdotool key Return
sleep 2
shot 2-start-list
# The report box's OK button (the box does not keep the keyboard).
xdotool search --sync --onlyvisible --pid "$app" --name "^Startliste$" >/dev/null
xdotool mousemove 577 267 click 1
sleep 1
until grep -q Startschuss "$out/sim.log"; do sleep 0.2; done
keys F5
sleep 8
# Typed finishes among the chip finishes: a runner the chip will read later, one it read already.
type_finish 150
type_finish 1
keys ctrl+z
shot 3-typed-among-chips 1
sleep 4
echo "kill -9 in mid-race"
kill -9 "$app"
sleep 2
start_program
shot 4-restore-question
answer_box
sleep 2
shot 5-restored
echo neustart >&7
sleep 2
# The last crossing of the simulator's truth (its times are already sped up), and a few seconds for the fetch.
last=$(python3 -c 'import csv,sys; print(max(int(r[3]) for r in csv.reader(open(sys.argv[1]), delimiter=";") if r and r[3].isdigit()))' "$out/truth.csv")
until [ $(($(date +%s) - sim_started)) -gt $((20 + last / 1000 + 8)) ]; do sleep 2; done
shot 6-all-in 1
keys F9
sleep 1
curl -s "http://127.0.0.1:18093/results.json?limit=1000" >"$out/results.json" || true
keys alt+r
sleep 3
shot 7-result-dialog
keys Return
sleep 8
shot 8-lists-written
keys Return
keys alt+b
sleep 2
keys Return
sleep 3
echo "exit protocol: $(grep -c '^"' "$home/taktora-marathon.txt" || true) lines"
start_program
shot 9-after-restart 2
keys alt+b
sleep 3

# Every runner of the truth once in the exit protocol.
python3 - "$out/truth.csv" "$home/taktora-marathon.txt" <<'EOF'
import csv, sys
truth = [row[1] for row in csv.reader(open(sys.argv[1], encoding="utf-8"), delimiter=";") if row and row[1].isdigit()]
rows = [line.split(",") for line in open(sys.argv[2], encoding="cp1252").read().splitlines()]
numbers = [r[1].strip('"') for r in rows if len(r) >= 5 and r[0].strip('"').endswith(".")]
missing = sorted(set(truth) - set(numbers), key=int)
twice = sorted({n for n in numbers if n and numbers.count(n) > 1}, key=int)
print(f"runners {len(truth)}, rows {len(numbers)}, missing {missing[:20]}, twice {twice[:20]}")
EOF
ls "$home"
