#!/bin/bash
# The window's import of many clips, and the start-up with them queued, measured from
# outside: File > Import... driven with xdotool, the window pinged with window_ping.
#
# Needs: Xvfb and openbox running on $DISPLAY, xdotool, bench/window_ping.c built.
# Run:   DISPLAY=:N bench/window_import_bench.sh BIN CLIPS_DIR WORK_DIR PING_TOOL [LABEL]
#          BIN        the program (run pinned with taskset -c ${CORES:-4-7})
#          CLIPS_DIR  a folder holding only the clips; the file dialog opens there
#          WORK_DIR   scratch: HOME and XDG_CONFIG_HOME of the run (emptied first)
# The saved queue is written when the import ends. Prints one line per figure, each with the load average at its end:
#   import: ms from accepting the dialog until the saved queue holds every clip, the
#           longest unanswered ping meanwhile
#   quit:   ms from Ctrl+Q until the process ends
#   start:  with that queue saved, ms until the window answers, and the longest ping
#           over the first START_SECONDS (default 20)
# With START_WITH=QUEUE_XML, the import is skipped: that saved queue is put in place and only
# the start is measured.
set -u
BIN=$1 CLIPS=$2 WORK=$3 PING=$4 LABEL=${5:-run}
CORES=${CORES:-4-7}
START_SECONDS=${START_SECONDS:-20}
N=$(find "$CLIPS" -maxdepth 1 -type f | wc -l)
QUEUE=$WORK/cfg/ZelqaHapEncoder/zelqa_hap_encoder_renderqueue.xml
now_ms() { date +%s%3N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
tasks_in_queue() { grep -c '<task ' "$QUEUE" 2>/dev/null || echo 0; }

rm -rf "$WORK/home" "$WORK/cfg"
mkdir -p "$WORK/home" "$WORK/cfg"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/cfg

start_app() {
    (cd "$CLIPS" && exec taskset -c "$CORES" "$BIN" >>"$WORK/$LABEL.app.log" 2>&1) &
    APP=$!
}

wait_window() {  # $1: title regex
    for _ in $(seq 600); do
        W=$(xdotool search --all --onlyvisible --pid "$APP" --name "$1" 2>/dev/null | head -1)
        [ -n "$W" ] && return 0
        sleep 0.1
    done
    echo "$LABEL: no window '$1'" >&2
    return 1
}

if [ -n "${START_WITH:-}" ]; then
    mkdir -p "$(dirname "$QUEUE")"
    cp "$START_WITH" "$QUEUE"
else
# Import.
start_app
wait_window '^Zelqa HAP Encoder$' || exit 1
sleep 2
xdotool windowactivate --sync "$W"
xdotool key ctrl+o
wait_window '^Open$' || exit 1
sleep 1
xdotool mousemove --window "$W" 165 88 click 1  # the first file of the list
sleep 0.5
xdotool key ctrl+a
sleep 1
"$PING" --pid "$APP" --name "Zelqa HAP Encoder" --seconds 3600 >"$WORK/$LABEL.import.ping" 2>&1 &
PING_PID=$!
sleep 0.5
T0=$(now_ms)
xdotool key Return
while [ "$(tasks_in_queue)" -lt "$N" ]; do
    if [ $(($(now_ms) - T0)) -gt 900000 ]; then echo "$LABEL: import not done after 900 s" >&2; break; fi
    sleep 0.05
done
T1=$(now_ms)
sleep 2
kill -TERM "$PING_PID"
wait "$PING_PID"
echo "$LABEL import: ${N} clips in $((T1 - T0)) ms, longest ping: $(tail -1 "$WORK/$LABEL.import.ping") load $(load)"

# Quit, then start with the queue saved.
W=$(xdotool search --all --pid "$APP" --name '^Zelqa HAP Encoder$' | head -1)
xdotool windowactivate --sync "$W"
T0=$(now_ms)
xdotool key ctrl+q
wait "$APP"
T1=$(now_ms)
echo "$LABEL quit: $((T1 - T0)) ms, queue holds $(tasks_in_queue) tasks, load $(load)"
fi

start_app
"$PING" --pid "$APP" --name "Zelqa HAP Encoder" --wait --seconds "$START_SECONDS" >"$WORK/$LABEL.start.ping" 2>&1
echo "$LABEL start: $(grep answers_ms "$WORK/$LABEL.start.ping") $(tail -1 "$WORK/$LABEL.start.ping") load $(load)"
W=$(xdotool search --all --pid "$APP" --name '^Zelqa HAP Encoder$' | head -1)
xdotool windowactivate --sync "$W"
xdotool key ctrl+q
for _ in $(seq 300); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP" 2>/dev/null && kill "$APP"
wait "$APP" 2>/dev/null
echo "$LABEL after start: queue holds $(tasks_in_queue) tasks"
