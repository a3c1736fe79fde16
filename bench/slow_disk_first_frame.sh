#!/bin/bash
# Time to the first frame of a large file read from a cold, throttled disk: a snapshot of
# frame 0 (wall and processor time, peak RSS), and a render until its first PROGRESS line,
# then stopped with SIGINT (the stop's delay).
#
# Needs root: drops the page cache before each run (sync; echo 3 > drop_caches) and runs
# the program in a cgroup whose reads of the file's disk are throttled to RBPS bytes/s
# (cgroup v1 blkio.throttle.read_bps_device, else v2 io.max).
# Run:   bench/slow_disk_first_frame.sh BIN FILE OUT_DIR [LABEL]
#          RBPS   read limit in bytes/s (default 50000000); 0: no throttle
#          CORES  cores the program runs on (default 4-7)
# Prints one line for the snapshot and one for the render, each with the load average.
set -u
BIN=$1 FILE=$2 OUT=$3 LABEL=${4:-run}
RBPS=${RBPS:-50000000}
CORES=${CORES:-4-7}
mkdir -p "$OUT"
load() { cut -d' ' -f1-3 /proc/loadavg; }
now_ms() { date +%s%3N; }

# The device holding the file, as major:minor of its whole disk.
dev_of() {
    local d
    d=$(stat -c '%d' "$1")
    local major=$((d >> 8)) minor=$((d & 255))
    local sys=/sys/dev/block/$major:$minor
    [ -e "$sys/partition" ] && sys=$(readlink -f "$sys/..")
    cat "$sys/dev"
}

CG=
if [ "$RBPS" != 0 ]; then
    DEV=$(dev_of "$FILE")
    if [ -d /sys/fs/cgroup/blkio ]; then
        CG=/sys/fs/cgroup/blkio/slow_disk_bench_$$
        mkdir -p "$CG"
        echo "$DEV $RBPS" >"$CG/blkio.throttle.read_bps_device"
    else
        CG=/sys/fs/cgroup/slow_disk_bench_$$
        mkdir -p "$CG"
        echo "$DEV rbps=$RBPS" >"$CG/io.max"
    fi
    trap 'rmdir "$CG" 2>/dev/null' EXIT
fi

# The prefix that runs a command in the throttled cgroup, pinned.
if [ -n "$CG" ]; then
    PREFIX=(sh -c 'echo $$ >"$0/cgroup.procs"; exec "$@"' "$CG" taskset -c "$CORES")
else
    PREFIX=(taskset -c "$CORES")
fi

cold() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}

# Snapshot of frame 0.
rm -f "$OUT/$LABEL.png"
cold
T0=$(now_ms)
/usr/bin/time -f '%e %U %S %M' -o "$OUT/$LABEL.snap.time" "${PREFIX[@]}" "$BIN" --cmd_line_snapshot -i "$FILE" -o "$OUT/$LABEL.png" >"$OUT/$LABEL.snap.log" 2>&1
STATUS=$?
T1=$(now_ms)
read -r _ USR SYS RSS < <(tail -1 "$OUT/$LABEL.snap.time")
echo "$LABEL snapshot: exit $STATUS, wall $((T1 - T0)) ms, cpu $(echo "$USR + $SYS" | bc) s, peak RSS $((RSS / 1024)) MB, $(stat -c %s "$OUT/$LABEL.png" 2>/dev/null || echo no) png bytes, load $(load)"

# Render until its first PROGRESS line, then SIGINT.
rm -f "$OUT/$LABEL.mov"
cold
FIFO=$OUT/$LABEL.fifo
rm -f "$FIFO"
mkfifo "$FIFO"
T0=$(now_ms)
"${PREFIX[@]}" "$BIN" --cmd_line_render -i "$FILE" -o "$OUT/$LABEL.mov" >"$FIFO" 2>&1 &
PID=$!
FIRST=
while IFS= read -r line; do
    echo "$line" >>"$OUT/$LABEL.render.log"
    if [ -z "$FIRST" ] && [[ $line == *PROGRESS* ]]; then
        FIRST=$(($(now_ms) - T0))
        S0=$(now_ms)
        kill -INT "$PID"
    fi
done <"$FIFO"
wait "$PID"
STATUS=$?
S1=$(now_ms)
rm -f "$FIFO" "$OUT/$LABEL.mov"
echo "$LABEL render: first PROGRESS after ${FIRST:-none} ms, stop took $((S1 - ${S0:-$S1})) ms, exit $STATUS, load $(load)"
