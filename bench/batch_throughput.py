#!/usr/bin/env python3
"""Lines per second of `arifmometr-eval --batch` on a generated file of everyday lines
("12.5<TAB>*<TAB>3.75" and the like), answers written to /dev/null.

    bench/batch_throughput.py PATH-TO-arifmometr-eval [--lines N] [--runs R] [--target L]

Prints the best of R runs; exits 1 when it is below the target (lines per second).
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
    args = parser.parse_args()

    rng = random.Random(42)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "lines.tsv")
        with open(path, "w") as out:
            out.writelines(everyday_line(rng) for _ in range(args.lines))
        size = os.path.getsize(path)
        env = dict(os.environ, LC_ALL="C")
        best = None
        for _ in range(args.runs):
            with open(path, "rb") as source, open(os.devnull, "wb") as sink:
                start = time.perf_counter()
                subprocess.run([args.evaluator, "--batch"], stdin=source, stdout=sink, env=env,
                               check=True)
                elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
    rate = args.lines / best
    print(f"{args.lines} lines ({size / 1e6:.1f} MB) in {best:.3f} s (best of {args.runs}): "
          f"{rate:,.0f} lines/s, target {args.target:,.0f}")
    return 0 if rate >= args.target else 1


if __name__ == "__main__":
    sys.exit(main())
