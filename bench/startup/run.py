#!/usr/bin/env python3
"""Start-up of the program against its floor: time from exec to the first paint of the
calculator window, and the memory held (VmRSS) one second after that paint.

    bench/startup/run.py [--build DIR] [--runs N] [--settle S] [--target R] [--nice N]
                         [--instructions]

The program (DIR/app/arifmometr) and the floor (DIR/bench/floor/arif_floor, the least Qt
Widgets program showing the same window) are started alternately, program first, N times each
(after one warm-up start of each that is not counted), on a private Xvfb display (1280x1024,
24 bits, numbered by the server through -displayfd) with no window manager. Each start is
watched from outside by DIR/bench/startup/arif_firstpaint (see firstpaint.c for the method:
the window's MapNotify, then DAMAGE events and a 1x1 GetImage until the client area shows the
window colour 192,192,192). Prints every run, then median and min-max of each figure and the
ratios program/floor of the medians, and exits 1 when a ratio is above --target (1.2).
Run it on an otherwise idle machine: the 1-minute load average is printed before and after.
On a shared machine, --nice -20 (as root) runs the display server, the observer and the two
programs at the highest priority, so that other work disturbs the figures less.

With --plain the floor is instead the plain Qt Widgets program of ../shared/floors/qt (the same
widgets with the toolkit's default fonts, style and colours; built here with CMake into
DIR/plain-floor): its window is titled "floor" and painted in the default window colour
(239,239,239).

With --instructions each program is instead started under valgrind's callgrind and its
profile is dumped (callgrind_control -d) as soon as the first paint is seen: the instructions
executed from exec to the first paint, a count that other load on the machine does not
change (it moves by about 0.1% from start to start), and a profile to read with
callgrind_annotate (kept in a temporary folder). The two are started alternately, --runs
times each (3 by default in this mode); printed are every count, the medians and their
ratio, the profile of the median start of each broken down by shared object (exclusive
instructions, bench/startup/callgrind_objects.py), the libraries the program names
(DT_NEEDED), and the shared objects each process has mapped at its first paint when started
without valgrind.
Exits 1 when the ratio of the medians is above --max-ratio (1.10).
"""
import argparse
import glob
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tests"))
sys.path.insert(0, HERE)
from support import display  # noqa: E402  (the real-window tests' display servers)
from support.process import end_process  # noqa: E402
import callgrind_objects  # noqa: E402  (exclusive instructions per shared object)
TITLE = "Калькулятор"
FIGURES = ("first_paint_ms", "map_ms", "cpu_ms_at_paint", "rss_kb", "rss_anon_kb",
           "rss_file_kb")


NICENESS = 0


def _renice():
    if NICENESS:
        os.nice(NICENESS)


def start_display():
    """Starts Xvfb on a free display (the tests' support.display); returns (process, display
    name)."""
    return display.start_xvfb((1280, 1024), reset=True, stderr=subprocess.DEVNULL,
                              preexec_fn=_renice)


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def plain_floor(build):
    """Builds the plain floor (../shared/floors/qt) into build/plain-floor; returns its path."""
    source = os.path.join(os.path.dirname(REPO), "shared", "floors", "qt")
    folder = os.path.join(build, "plain-floor")
    subprocess.run(["cmake", "-S", source, "-B", folder, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "qt_floor")


def one_start(helper, program, env, settle_ms, title=TITLE, rgb="c0c0c0"):
    out = subprocess.run([helper, "--title", title, "--rgb", rgb, "--settle", str(settle_ms),
                          "--", program],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True, timeout=60, preexec_fn=_renice)
    if out.returncode != 0:
        raise RuntimeError(f"{program}: no first paint seen")
    return {k: float(v) for k, v in (pair.split("=") for pair in out.stdout.split())}


def instructions_to_first_paint(helper, program, env, folder, title=TITLE, rgb="c0c0c0"):
    """Runs the program under callgrind and returns (instructions, profile path)."""
    name = os.path.basename(program)
    watcher = subprocess.Popen(
        [helper, "--title", title, "--rgb", rgb, "--settle", "0", "--timeout", "300000", "--hold", "--",
         "valgrind", "--tool=callgrind", f"--callgrind-out-file={folder}/{name}.%p", program],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        text=True)
    try:
        line = watcher.stdout.readline()
        if not line:
            raise RuntimeError(f"{program}: no first paint seen under valgrind")
        pid = dict(pair.split("=") for pair in line.split())["pid"]
        subprocess.run(["callgrind_control", "-d", pid], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    finally:
        watcher.stdin.close()
        watcher.wait(timeout=120)
    profile = sorted(glob.glob(f"{folder}/{name}.{pid}.*"))[0]
    with open(profile) as f:
        total = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(total.group(1)), profile


def mapped_at_first_paint(helper, program, env, title=TITLE, rgb="c0c0c0"):
    """Starts the program (without valgrind) and returns the file names of the shared objects
    its process has mapped when its window is first painted."""
    watcher = subprocess.Popen(
        [helper, "--title", title, "--rgb", rgb, "--settle", "0", "--hold", "--", program],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        text=True, preexec_fn=_renice)
    try:
        line = watcher.stdout.readline()
        if not line:
            raise RuntimeError(f"{program}: no first paint seen")
        pid = dict(pair.split("=") for pair in line.split())["pid"]
        with open(f"/proc/{pid}/maps") as f:
            return sorted({os.path.basename(fields[-1]) for fields in
                           (row.split() for row in f) if len(fields) >= 6 and ".so" in fields[-1]})
    finally:
        watcher.stdin.close()
        watcher.wait(timeout=60)


def needed_libraries(program):
    """The program's DT_NEEDED entries, in order (readelf -d), or None without readelf."""
    try:
        out = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE, text=True,
                             check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def instruction_counts(helper, program, floor, env, floor_args, runs, limit):
    """The --instructions mode: prints the counts, the breakdown and the libraries; returns the
    exit status."""
    folder = tempfile.mkdtemp(prefix="arif-callgrind-")
    counts = {"program": [], "floor": []}
    for i in range(runs):
        for name, exe in (("program", program), ("floor", floor)):
            n, profile = instructions_to_first_paint(
                helper, exe, env, folder, **(floor_args if name == "floor" else {}))
            counts[name].append((n, profile))
            print(f"run {i + 1} {name:7s} instructions to first paint: {n:,} ({profile})",
                  flush=True)
    median = {name: sorted(values)[(len(values) - 1) // 2] for name, values in counts.items()}
    ratio = median["program"][0] / median["floor"][0]

    print("\nExclusive instructions by shared object, median start of each (program - floor):")
    objects = {name: callgrind_objects.merged(callgrind_objects.by_object(median[name][1]))
               for name in median}
    program_objects, floor_objects = objects["program"], objects["floor"]
    rows = [(name, program_objects.get(name, 0), floor_objects.get(name, 0))
            for name in set(program_objects) | set(floor_objects)]
    rows.sort(key=lambda r: -abs(r[1] - r[2]))
    print(f"  {'object':30s} {'program':>13s} {'floor':>13s} {'difference':>13s}")
    for name, p, q in rows:
        if abs(p - q) >= 10_000:
            print(f"  {name:30s} {p:13,d} {q:13,d} {p - q:+13,d}")
    rest = sum(p - q for _, p, q in rows if abs(p - q) < 10_000)
    print(f"  {'(the others)':30s} {'':13s} {'':13s} {rest:+13,d}")

    needed = needed_libraries(program)
    if needed is not None:
        print(f"\nLibraries the program names (DT_NEEDED, in search order): {' '.join(needed)}")
    mapped = {"program": mapped_at_first_paint(helper, program, env),
              "floor": mapped_at_first_paint(helper, floor, env, **floor_args)}
    print(f"Shared objects mapped at the first paint: program {len(mapped['program'])}, "
          f"floor {len(mapped['floor'])}")
    base = {"program": {re.sub(r"\.so.*$", "", n) for n in mapped["program"]},
            "floor": {re.sub(r"\.so.*$", "", n) for n in mapped["floor"]}}
    only_program = sorted(n for n in mapped["program"]
                          if re.sub(r"\.so.*$", "", n) not in base["floor"])
    only_floor = sorted(n for n in mapped["floor"]
                        if re.sub(r"\.so.*$", "", n) not in base["program"])
    print(f"  only the program: {' '.join(only_program) or '(none)'}")
    print(f"  only the floor:   {' '.join(only_floor) or '(none)'}")
    print(f"  the program's: {' '.join(mapped['program'])}")

    print(f"\nprogram {median['program'][0]:,} / floor {median['floor'][0]:,} instructions "
          f"(medians of {runs}): ratio {ratio:.3f}, limit {limit:.2f}: "
          f"{'met' if ratio <= limit else 'MISSED'}")
    return 0 if ratio <= limit else 1


def summary(values):
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--runs", type=int, default=None,
                        help="starts of each (10; with --instructions 3)")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds after first paint")
    parser.add_argument("--target", type=float, default=1.2)
    parser.add_argument("--nice", type=int, default=0,
                        help="niceness of the display server and the programs (-20..19)")
    parser.add_argument("--plain", action="store_true",
                        help="compare with the plain Qt floor of ../shared/floors/qt")
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions to the first paint under callgrind instead")
    parser.add_argument("--max-ratio", type=float, default=1.10,
                        help="with --instructions: the highest ratio program/floor accepted")
    args = parser.parse_args()
    global NICENESS
    NICENESS = args.nice

    program = os.path.join(args.build, "app", "arifmometr")
    floor = os.path.join(args.build, "bench", "floor", "arif_floor")
    helper = os.path.join(args.build, "bench", "startup", "arif_firstpaint")
    for path in (program, floor, helper):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build with -DARIF_BENCH=ON first")
    floor_args = {}
    if args.plain:
        floor = plain_floor(args.build)
        floor_args = {"title": "floor", "rgb": "efefef"}

    server, display = start_display()
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["DISPLAY"] = display
        if "XDG_RUNTIME_DIR" not in env:
            env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="arif-startup-")
        settle_ms = int(args.settle * 1000)
        if args.instructions:
            return instruction_counts(helper, program, floor, env, floor_args,
                                      args.runs or 3, args.max_ratio)
        print(f"load average before: {load_average():.2f}; display {display}; "
              f"{os.cpu_count()} CPUs; niceness {NICENESS}")
        for name, exe in (("program", program), ("floor", floor)):  # page and font caches
            one_start(helper, exe, env, 0, **(floor_args if name == "floor" else {}))
        runs = {"program": [], "floor": []}
        for i in range(args.runs or 10):
            for name, exe in (("program", program), ("floor", floor)):
                time.sleep(0.3)
                r = one_start(helper, exe, env, settle_ms,
                              **(floor_args if name == "floor" else {}))
                runs[name].append(r)
                print(f"run {i + 1:2d} {name:7s} " + " ".join(
                    f"{k}={r[k]:.1f}" if k.endswith("_ms") else f"{k}={r[k]:.0f}"
                    for k in FIGURES), flush=True)
        print(f"load average after: {load_average():.2f}")
    finally:
        end_process(server)

    print(f"\n{'figure':16s} {'program median (min-max)':>30s} {'floor median (min-max)':>30s}"
          f" {'ratio':>6s}")
    ratios = {}
    for k in FIGURES:
        p = summary([r[k] for r in runs["program"]])
        f = summary([r[k] for r in runs["floor"]])
        ratios[k] = p[0] / f[0] if f[0] else float("nan")
        print(f"{k:16s} {p[0]:12.1f} ({p[1]:.1f}-{p[2]:.1f}){'':3s} {f[0]:12.1f} "
              f"({f[1]:.1f}-{f[2]:.1f}){'':3s} {ratios[k]:6.3f}")
    met = True
    for k, label in (("first_paint_ms", "first paint"), ("rss_kb", "RSS")):
        ok = ratios[k] <= args.target
        met &= ok
        print(f"{label}: {ratios[k]:.3f} x floor, target <= {args.target} x: "
              f"{'met' if ok else 'MISSED'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
