#!/usr/bin/env python3
# Runs the program once on cores 4-7 and prints, as one JSON line, what the run cost: exit
# status, wall time, processor time of the process tree (user + system, children waited
# for included), peak RSS (the largest process's and the tree's sum, sampled every 10 ms),
# the time to the first PROGRESS line and, with --stop-cpu or --stop-at-progress, the delay
# from a SIGINT to the exit. A run past --timeout or --max-rss-gb is killed and says so.
#
# Run:  python3 bench/open_cost_run.py [--stop-cpu S] [--stop-at-progress] [--timeout 120]
#           [--max-rss-gb 4] [--out LOG] -- EXE ARGS...
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time

CLK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for t in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, t)) as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def cost(pid):
    # Processor seconds (own and waited children) and resident bytes of one process.
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = sum(int(fields[i]) for i in (11, 12, 13, 14)) / CLK
        with open("/proc/%d/statm" % pid) as f:
            rss = int(f.read().split()[1]) * PAGE
        return cpu, rss
    except (OSError, IndexError, ValueError):
        return 0.0, 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stop-cpu", type=float)
    ap.add_argument("--stop-at-progress", action="store_true")
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--max-rss-gb", type=float, default=4)
    ap.add_argument("--out")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         preexec_fn=lambda: os.sched_setaffinity(0, {4, 5, 6, 7}))
    lines, first_progress = [], [None]

    def read():
        for raw in p.stdout:
            line = raw.decode(errors="replace")
            if first_progress[0] is None and line.startswith("PROGRESS"):
                first_progress[0] = time.monotonic() - start
            lines.append(line)

    reader = threading.Thread(target=read)
    reader.start()
    peak_tree = peak_cpu = 0
    stop_sent = stop_cpu = None
    killed = None
    result = None
    while result is None:
        pid, status, ru = os.wait4(p.pid, os.WNOHANG)
        if pid:
            result = (status, ru)
            break
        procs = tree(p.pid)
        costs = [cost(q) for q in procs]
        cpu = sum(c for c, _ in costs)
        rss = sum(r for _, r in costs)
        peak_tree = max(peak_tree, rss)
        peak_cpu = max(peak_cpu, cpu)
        now = time.monotonic() - start
        if stop_sent is None and ((a.stop_cpu is not None and cpu >= a.stop_cpu) or
                                  (a.stop_at_progress and first_progress[0] is not None)):
            os.kill(p.pid, signal.SIGINT)
            stop_sent, stop_cpu = now, cpu
        if killed is None and (now > a.timeout or rss > a.max_rss_gb * (1 << 30)):
            killed = "timeout" if now > a.timeout else "rss"
            for q in reversed(procs):
                try:
                    os.kill(q, signal.SIGKILL)
                except OSError:
                    pass
        time.sleep(0.01)
    end = time.monotonic() - start
    reader.join()
    status, ru = result
    r = {
        "status": os.waitstatus_to_exitcode(status),
        "killed": killed,
        "wall": round(end, 3),
        "cpu": round(ru.ru_utime + ru.ru_stime, 3),
        "maxrss_mb": round(ru.ru_maxrss / 1024, 1),
        "tree_rss_mb": round(peak_tree / (1 << 20), 1),
        "first_progress": None if first_progress[0] is None else round(first_progress[0], 3),
        "stop_at_cpu": stop_cpu,
        "stop_delay": None if stop_sent is None else round(end - stop_sent, 3),
        "lines": [l.rstrip("\n") for l in lines if not l.startswith("PROGRESS")],
    }
    if a.out:
        with open(a.out, "w") as f:
            f.write("".join(lines))
    print(json.dumps(r))


if __name__ == "__main__":
    main()
