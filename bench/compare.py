#!/usr/bin/env python3
"""Runs arif_core_bench with interleaved repetitions and prints, for each pair on the same
inputs, how many times longer the core takes than the standard library (median of the runs).

    bench/compare.py PATH-TO-arif_core_bench [--repetitions N] [--limit 1.3] [--best]

Exits 1 when a ratio is above the limit. --best compares the fastest run of each benchmark
instead of the median: on a machine that other work shares, a run can only be slowed down by
it, so the fastest runs are the steadiest figure.
"""
import argparse
import json
import statistics
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--limit", type=float, default=1.3)
    parser.add_argument("--best", action="store_true")
    args = parser.parse_args()

    output = subprocess.run(
        [args.bench, "--benchmark_format=json", f"--benchmark_repetitions={args.repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"],
        check=True, capture_output=True, text=True).stdout
    rates = {}
    for run in json.loads(output)["benchmarks"]:
        if run.get("run_type") == "iteration":
            rates.setdefault(run["run_name"], []).append(run["items_per_second"])
    statistic = max if args.best else statistics.median
    median = {name: statistic(values) for name, values in rates.items()}

    pairs = [(f"operands of {d} digits", f"BM_Convert_Core/{d}", f"BM_Convert_FromChars/{d}")
             for d in range(1, 18)]
    pairs.append(("mixed operands", "BM_ConvertMix_Core", "BM_ConvertMix_FromChars"))
    pairs.append(("result text vs to_chars", "BM_Format_Core", "BM_Format_ToChars"))
    pairs.append(("result text vs snprintf", "BM_Format_Core", "BM_Format_Snprintf"))

    worst = 0.0
    print(f"{'inputs':26} {'core M/s':>9} {'std M/s':>9} {'core time / std time':>21}")
    for label, core, standard in pairs:
        ratio = median[standard] / median[core]
        if "snprintf" not in label:
            worst = max(worst, ratio)
        print(f"{label:26} {median[core] / 1e6:9.1f} {median[standard] / 1e6:9.1f} {ratio:21.2f}")
    print(f"largest ratio against from_chars/to_chars: {worst:.2f} (limit {args.limit})")
    return 0 if worst <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
