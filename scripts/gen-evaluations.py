#!/usr/bin/env python3
"""Writes seeded `arifmometr-eval --batch` input: lines A<TAB>OP<TAB>B with operand texts of
many shapes (everyday amounts, integers around 2^53 and 2^64, up to forty digits, exponents up to
the edges of the double and extended ranges, subnormals, texts near a double's rounding
boundary, zeros and signs, malformed texts) and all four operations.

    gen-evaluations.py LINES [--seed S] [--separator C] > lines.tsv

The same arguments give the same bytes on every machine.
"""
import argparse
import random
import sys

EDGES = [
    "1.18973149535723176502e4932", "1.18973149535723176508e4932", "3.64519953188247460253e-4951",
    "1.82259976594123730126e-4951", "1.7976931348623157e308", "1.7976931348623158e308",
    "1.797693134862315807937289714053e308", "4.9406564584124654e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "2.2250738585072014e-308",
    "2.2250738585072011e-308", "18446744073709551615", "18446744073709551616",
    "18446744073709551617", "9007199254740993", "9007199254740992.5", "9007199254740993.0001",
    "0.1", "0.2", "1e23", "1e400", "1e-400", "1e4932", "2e4932", "1e-4999", "1e4999", "0", "-0",
    ".", "-.", "5.", ".5", "1e", "2e+", "1E-",
]
JUNK = ["", " ", "+", "-", "e5", "+-5", "- 5", "1 000", "1e 5", "5x", "1e5e5", "\\t5", "1e5000",
        "0x10", "..5", "1,5,", "\\xc2\\xa05", "nan", "inf"]


def digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


def exponent(rng):
    letter = rng.choice("eE") + rng.choice(["", "+", "-"])
    kind = rng.randrange(10)
    if kind < 4:
        value = rng.randrange(41)
    elif kind < 6:
        value = rng.choice([307, 308, 309, 322, 323, 324, 325, 340, 341, 4931, 4932, 4933,
                            4950, 4951, 4952]) + rng.randrange(-2, 3)
    elif kind < 8:
        value = rng.randrange(5000)
    elif kind < 9:
        return letter
    else:
        value = rng.randrange(495, 506)
    return letter + "0" * (rng.randrange(3) if rng.random() < 0.1 else 0) + str(value)


def mantissa(rng, count, sep):
    body = digits(rng, count)
    if body and body[0] == "0" and rng.random() < 0.75:
        body = rng.choice("123456789") + body[1:]
    if rng.random() < 0.35:
        return body
    at = rng.randrange(len(body) + 1)
    return body[:at] + sep + body[at:]


def near_half(rng):
    # A decimal text between two neighbouring doubles, close to their midpoint.
    m = rng.randrange(1 << 52, 1 << 53)
    e = rng.randrange(-1074, 972)
    value = (2 * m + 1) * (2 ** e) if e >= 0 else None
    if value is not None:
        text = str(value)
        cut = rng.randrange(16, 25)
        return text[:cut] + "e" + str(len(text) - cut) if len(text) > cut else text
    # (2m+1) / 2^-e: its digits, placed by an exponent.
    numerator = (2 * m + 1) * 5 ** (-e)
    text = str(numerator)
    cut = min(len(text), rng.randrange(16, 25))
    return text[:cut] + "e" + str(len(text) - cut + e)


def operand(rng, sep):
    kind = rng.randrange(100)
    sign = rng.choice(["", "", "", "-", "+"])
    if kind < 35:
        body = digits(rng, rng.randrange(1, 7))
        if rng.random() < 0.6:
            body += sep + digits(rng, rng.randrange(0, 7))
        if rng.random() < 0.1:
            body += exponent(rng)
    elif kind < 55:
        body = mantissa(rng, rng.randrange(1, 18), sep)
        if rng.random() < 0.5:
            body += exponent(rng)
    elif kind < 65:
        body = mantissa(rng, rng.randrange(18, 41), sep)
        if rng.random() < 0.4:
            body += exponent(rng)
    elif kind < 72:
        body = str(rng.choice([2 ** 53, 2 ** 64, 10 ** 19]) + rng.randrange(-3000, 3000))
    elif kind < 82:
        body = near_half(rng).replace(".", sep)
    elif kind < 90:
        body = rng.choice(EDGES).replace(".", sep)
    elif kind < 95:
        body = "0" * rng.randrange(1, 4) + sep + "0" * rng.randrange(0, 330) + digits(rng, 3)
    else:
        return rng.choice(JUNK)
    text = sign + body
    if rng.random() < 0.03:
        text = " " * rng.randrange(1, 3) + text + " " * rng.randrange(0, 3)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("lines", type=int)
    parser.add_argument("--seed", type=int, default=12)
    parser.add_argument("--separator", default=".")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout
    chunk = []
    for _ in range(args.lines):
        chunk.append(f"{operand(rng, args.separator)}\t{rng.choice('+-*/')}\t"
                     f"{operand(rng, args.separator)}\n")
        if len(chunk) >= 10000:
            out.write("".join(chunk))
            chunk.clear()
    out.write("".join(chunk))


if __name__ == "__main__":
    main()
