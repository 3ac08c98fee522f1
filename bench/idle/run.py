#!/usr/bin/env python3
"""Wake-ups of the idle program: context switches and CPU time of the calculator, shown and
left alone, with the focus in the first entry box (where it starts) and on a button.

    bench/idle/run.py [--build DIR] [--program PATH] [--window S] [--case entry|button|both]

Each case starts the program (DIR/app/arifmometr) on a private Xvfb display (no window
manager), waits for the calculator window's first paint (DIR/bench/startup/arif_firstpaint),
gives the window the keyboard focus (xdotool windowfocus: an X focus change, no input event),
and for the button case presses Tab three times (xdotool key). Once the program has answered
an idle request (tests/support/x11.py wait_idle: it has handled all that) (t = 0), the
counters are read at 0, 10, 11, 11+S and 11+2S seconds (S = --window, 20 by default): the
text caret blinks until 10 s have passed without input, so [0, 10 s) shows the blinking, and
[11, 11+S) and [11+S, 11+2S) the resting program, which should not wake at all.

Counters: voluntary + nonvoluntary context switches summed over /proc/PID/task/*/status (one
voluntary switch is one sleep the thread woke from), and CPU time, utime+stime from
/proc/PID/stat (10 ms ticks) and the sum of /proc/PID/task/*/schedstat (ns). Prints each
window's figures and, for the resting window, the switches of each thread.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TITLE = "Калькулятор"

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "startup"))
import run as startup  # noqa: E402  (bench/startup/run.py: the display server)
from support.process import end_process  # noqa: E402  (tests/support, which run.py adds)
from support.x11 import wait_idle  # noqa: E402


def threads(pid):
    """{tid: (name, switches, cpu_ns)} of every thread of the process."""
    result = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open(f"{base}/{tid}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
        except FileNotFoundError:
            continue
        switches = (int(fields["voluntary_ctxt_switches"])
                    + int(fields["nonvoluntary_ctxt_switches"]))
        result[int(tid)] = (fields["Name"].strip(), switches, cpu_ns)
    return result


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read().rsplit(")", 1)[1].split()
    ticks = int(stat[11]) + int(stat[12])  # utime, stime (fields 14 and 15)
    return {"t": time.monotonic(), "threads": threads(pid), "ticks": ticks}


def delta(a, b):
    switches = sum(v[1] for v in b["threads"].values()) - sum(
        v[1] for v in a["threads"].values())
    cpu_ns = sum(v[2] for v in b["threads"].values()) - sum(
        v[2] for v in a["threads"].values())
    hz = os.sysconf("SC_CLK_TCK")
    return {
        "seconds": b["t"] - a["t"],
        "switches": switches,
        "cpu_ms_ticks": (b["ticks"] - a["ticks"]) * 1000.0 / hz,
        "cpu_ms_schedstat": cpu_ns / 1e6,
    }


def per_thread(a, b):
    rows = []
    for tid, (name, switches, cpu_ns) in sorted(b["threads"].items()):
        before = a["threads"].get(tid, (name, 0, 0))
        rows.append(f"{tid}:{name}={switches - before[1]}")
    return " ".join(rows)


def sleep_until(t):
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.5))


def run_case(case, build, program, env, window):
    helper = os.path.join(build, "bench", "startup", "arif_firstpaint")
    watcher = subprocess.Popen(
        [helper, "--title", TITLE, "--settle", "0", "--hold", "--", program],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        text=True)
    try:
        line = watcher.stdout.readline()
        if not line:
            raise RuntimeError("the program's window was not painted")
        pid = int(dict(pair.split("=") for pair in line.split())["pid"])
        window_id = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], env=env,
                                   capture_output=True, text=True, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=env, check=True)
        if case == "button":
            subprocess.run(["xdotool", "key", "--delay", "100", "Tab", "Tab", "Tab"], env=env,
                           check=True)
        # t = 0 once the program has handled all that (its idle answer, which must leave
        # nothing behind that wakes it later).
        if not wait_idle(env["DISPLAY"], int(window_id)):
            raise RuntimeError("the program's window went")
        t0 = time.monotonic()
        marks = {}
        for at in (0, 10, 11, 11 + window, 11 + 2 * window):
            sleep_until(t0 + at)
            marks[at] = sample(pid)
        blinking = delta(marks[0], marks[10])
        print(f"{case:6s} [0, 10 s): switches={blinking['switches']} "
              f"cpu_ms={blinking['cpu_ms_schedstat']:.2f} (ticks: "
              f"{blinking['cpu_ms_ticks']:.0f} ms)")
        resting = []
        for start, end in ((11, 11 + window), (11 + window, 11 + 2 * window)):
            r = delta(marks[start], marks[end])
            resting.append(r)
            print(f"{case:6s} [{start}, {end} s): switches={r['switches']} "
                  f"cpu_ms={r['cpu_ms_schedstat']:.2f} (ticks: {r['cpu_ms_ticks']:.0f} ms) "
                  f"over {r['seconds']:.1f} s; by thread: "
                  f"{per_thread(marks[start], marks[end])}", flush=True)
        return blinking, resting
    finally:
        watcher.stdin.close()
        watcher.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--program", help="the program to watch (DIR/app/arifmometr)")
    parser.add_argument("--window", type=int, default=20, help="seconds of the resting window")
    parser.add_argument("--case", choices=("entry", "button", "both"), default="both")
    args = parser.parse_args()

    server, display = startup.start_display()
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["DISPLAY"] = display
        if "XDG_RUNTIME_DIR" not in env:
            env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="arif-idle-")
        cases = ("entry", "button") if args.case == "both" else (args.case,)
        program = args.program or os.path.join(args.build, "app", "arifmometr")
        resting = [r for case in cases
                   for r in run_case(case, args.build, program, env, args.window)[1]]
    finally:
        end_process(server)
    quiet = all(r["switches"] == 0 for r in resting)
    print(f"zero wake-ups while resting: {'met' if quiet else 'MISSED'}")
    return 0 if quiet else 1


if __name__ == "__main__":
    sys.exit(main())
