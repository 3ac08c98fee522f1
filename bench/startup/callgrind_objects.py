#!/usr/bin/env python3
"""Exclusive instructions per shared object (ELF file) in callgrind profiles.

    bench/startup/callgrind_objects.py PROFILE [OTHER]

With one profile prints each object's instructions and share; with two (the program's, then
the floor's) prints both side by side with their difference, largest difference first. The
counts are the profile's own cost lines, each counted once for the object of the function it
belongs to (a call's inclusive cost is left out), so the objects add up to the total.
"""
import os
import re
import sys

_NAMED = re.compile(r"\((\d+)\)(?: (.*))?$")


def _name(table, text):
    """Resolves callgrind's name compression: "(id) name" defines, "(id)" refers."""
    m = _NAMED.match(text)
    if not m:
        return text
    if m.group(2) is not None:
        table[m.group(1)] = m.group(2)
    return table.get(m.group(1), text)


def by_object(path):
    """Returns {object file: exclusive Ir} for one callgrind profile."""
    objects = {}
    names = {}
    current = "???"  # the object of the function whose cost lines follow
    function_object = current
    skip_next_cost = False
    totals = {}
    with open(path, errors="replace") as f:
        for line in f:
            if not line or line[0] in "#\n":
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                fields = line.split()
                if len(fields) >= 2:
                    totals[function_object] = totals.get(function_object, 0) + int(fields[1])
                continue
            key, _, value = line.rstrip("\n").partition("=")
            if key == "ob":
                current = _name(objects, value)
            elif key == "fn":
                function_object = current
                _name(names, value)
            elif key in ("cfn", "cfi", "cfl"):
                if key == "cfn":
                    _name(names, value)
            elif key == "cob":
                _name(objects, value)
            elif key == "calls":
                skip_next_cost = True
    return totals


def short(path):
    return os.path.basename(path) if path else "???"


def merged(counts):
    """Merges the objects that name one library (versioned file names) under its base name."""
    result = {}
    for path, n in counts.items():
        name = re.sub(r"\.so(\.\d+)*$", ".so", short(path))
        result[name] = result.get(name, 0) + n
    return result


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    first = merged(by_object(sys.argv[1]))
    if len(sys.argv) == 2:
        total = sum(first.values())
        for name, n in sorted(first.items(), key=lambda kv: -kv[1]):
            print(f"{n:14,d} {100 * n / total:6.2f}%  {name}")
        print(f"{total:14,d}          total")
        return 0
    second = merged(by_object(sys.argv[2]))
    rows = [(name, first.get(name, 0), second.get(name, 0))
            for name in set(first) | set(second)]
    rows.sort(key=lambda r: -(r[1] - r[2]))
    print(f"{'object':32s} {'program':>14s} {'floor':>14s} {'difference':>14s}")
    for name, p, q in rows:
        if p or q:
            print(f"{name:32s} {p:14,d} {q:14,d} {p - q:+14,d}")
    p, q = sum(first.values()), sum(second.values())
    print(f"{'total':32s} {p:14,d} {q:14,d} {p - q:+14,d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
