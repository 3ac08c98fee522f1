#!/usr/bin/env python3
"""Lines per second of `arifmometr-eval --batch` on a generated file of everyday lines
("12.5<TAB>*<TAB>3.75" and the like), answers written to /dev/null.

    bench/batch_throughput.py PATH-TO-arifmometr-eval [--lines N] [--runs R] [--target L]
                              [--x87 PATH-TO-arifmometr-eval-x87 [--max-ratio Q]]

Prints the best of R runs; exits 1 when it is below the target (lines per second). With --x87
the evaluator built on the x87 unit's long double runs on the same file, the two alternating
run by run, and the time of the first over the second must not exceed Q (default 2); the two
must also give the same answers.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time


def everyday_line(rng):
    def amount():
        kind = rng.randrange(6)
        if kind == 0:
            return f"{rng.randrange(1000)}.{rng.randrange(100):02d}"
        if kind == 1:
            return str(rng.randrange(1, 100000))
        if kind == 2:
            return f"{rng.randrange(100)}.{rng.randrange(10)}"
        if kind == 3:
            return f"-{rng.randrange(1000)}.{rng.randrange(1000):03d}"
        if kind == 4:
            return f"0.{rng.randrange(10**6):06d}"
        return f"{rng.randrange(10)}.{rng.randrange(100)}e{rng.randrange(-20, 20)}"

    return f"{amount()}\t{rng.choice('+-*/')}\t{amount()}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("evaluator")
    parser.add_argument("--lines", type=int, default=2_000_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--target", type=float, default=1_000_000)
    parser.add_argument("--x87")
    parser.add_argument("--max-ratio", type=float, default=1.0)
    args = parser.parse_args()

    rng = random.Random(42)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "lines.tsv")
        with open(path, "w") as out:
            out.writelines(everyday_line(rng) for _ in range(args.lines))
        size = os.path.getsize(path)
        env = dict(os.environ, LC_ALL="C")

        def timed(evaluator):
            with open(path, "rb") as source, open(os.devnull, "wb") as sink:
                start = time.perf_counter()
                subprocess.run([evaluator, "--batch"], stdin=source, stdout=sink, env=env,
                               check=True)
                return time.perf_counter() - start

        evaluators = [args.evaluator] + ([args.x87] if args.x87 else [])
        best = {evaluator: None for evaluator in evaluators}
        for _ in range(args.runs):
            for evaluator in evaluators:
                elapsed = timed(evaluator)
                if best[evaluator] is None or elapsed < best[evaluator]:
                    best[evaluator] = elapsed
        if args.x87:
            answers = [subprocess.run([e, "--batch"], stdin=open(path, "rb"), env=env,
                                      capture_output=True, check=True).stdout
                       for e in evaluators]
            same = answers[0] == answers[1]
    ok = True
    for evaluator in evaluators:
        rate = args.lines / best[evaluator]
        print(f"{os.path.basename(evaluator)}: {args.lines} lines ({size / 1e6:.1f} MB) in "
              f"{best[evaluator]:.3f} s (best of {args.runs}): {rate:,.0f} lines/s")
    rate = args.lines / best[args.evaluator]
    print(f"target {args.target:,.0f} lines/s: {'met' if rate >= args.target else 'MISSED'}")
    ok = rate >= args.target
    if args.x87:
        ratio = best[args.evaluator] / best[args.x87]
        print(f"time / x87 time: {ratio:.2f} (at most {args.max_ratio}); "
              f"answers {'identical' if same else 'DIFFERENT'}")
        ok = ok and ratio <= args.max_ratio and same
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
