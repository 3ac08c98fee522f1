#!/usr/bin/env python3
"""Writes core/UnicodeClasses.inc: for every code point, the class that decides how the
evaluator writes it (escaped or as it stands) and whether it may be the decimal separator.
The table is plain data fixed to one Unicode version, so that both rules are the same on every
machine, whatever its C library, locales or wchar_t.

    gen-unicode-classes.py > core/UnicodeClasses.inc
    gen-unicode-classes.py --check core/UnicodeClasses.inc    (exit 1 when it differs)
    gen-unicode-classes.py --confusables         (CONFUSABLES below, as ICU gives them)
    gen-unicode-classes.py --check-confusables   (exit 1 when CONFUSABLES is not that)

Needs Python's unicodedata for Unicode 14.0 (Debian 12's python3); another version is refused
with exit status 77, since it would change the rules. The two confusables modes need ICU 72
(Unicode 15.0) through Debian 12's python3-icu, else they exit with status 77 as well.

The class of a code point, first match:
  its general category when that is Cc, Cf, Zl or Zp, Zs, Nd, Mn/Mc/Me, Co or Cs;
  Noncharacter (U+FDD0..U+FDEF and the last two of every plane), else Unassigned for Cn;
  LooksLikeDigit: it has a numeric value (the numeric types decimal, digit and numeric:
    U+2776 DINGBAT NEGATIVE CIRCLED DIGIT ONE, U+24EB NEGATIVE CIRCLED NUMBER ELEVEN, Roman
    numerals, fractions, U+4E94 the ideograph five), or a confusable of a digit (below);
  LooksLikeBackslash: a confusable of "\\" (U+2216 SET MINUS);
  LooksLikeOperation: "*" or "/", a confusable of either (U+2215 DIVISION SLASH), or a
    multiplication or division sign (the head of its name, see below, is MULTIPLICATION SIGN,
    MULTIPLICATION X or DIVISION SIGN: U+00D7, U+00F7, U+2A38 CIRCLED DIVISION SIGN);
  LooksLikeSign: "+" or "-", a dash (category Pd), a confusable of "+" or "-", listed below
    in SIGN_LIKE, or the head of its name is MINUS or PLUS, with or without SIGN (U+2052
    COMMERCIAL MINUS SIGN, U+2A2A MINUS SIGN WITH DOT BELOW, U+2295 CIRCLED PLUS);
  LooksLikeExponent: "e" or "E", a confusable of either, listed below in EXPONENT_LIKE, or
    the head of its name is a Latin letter E, plain or drawn as small capital, blackletter or
    barred (U+0247 LATIN SMALL LETTER E WITH STROKE, U+AB32 LATIN SMALL LETTER BLACKLETTER E,
    U+1F154 NEGATIVE CIRCLED LATIN CAPITAL LETTER E);
  each of these four classes also takes the characters whose compatibility decomposition
    (NFKD) holds one of its characters: the circled, parenthesized, superscript, small and
    fullwidth forms (U+2460 CIRCLED DIGIT ONE, U+2474 PARENTHESIZED DIGIT ONE, U+FE68 SMALL
    REVERSE SOLIDUS, U+FF0A FULLWIDTH ASTERISK, U+00E9 e with an acute accent);
  LooksLikeBlank: listed below (fillers and blank patterns that show as nothing);
  FullwidthAscii: U+FF01..U+FF5E;
  Other.
The head of a name is the part before " WITH ", " IN ", " ABOVE " or " BELOW ": what the
character is drawn as, before the marks added to it.
"""
import argparse
import re
import sys
import unicodedata

VERSION = "14.0.0"

# The confusables (Unicode Technical Standard #39) of the characters that a number, an escape
# or an operation is written with: every character that Unicode 14.0 assigns whose skeleton is
# the skeleton of one of the keys, the key itself left out ("O" and "|" look like "0" and "1",
# U+0431 CYRILLIC SMALL LETTER BE like "6", U+2044 FRACTION SLASH like "/"). Debian 12's
# unicode-data package (Unicode 15.0) has no confusables.txt; ICU carries its content, and
# Debian 12's libicu72 (ICU 72.1, Unicode 15.0) gave this list through python3-icu:
# "--confusables" writes it again and "--check-confusables" compares (the test
# unicode_confusables_listed). Characters that Unicode 14.0 does not assign are left out.
CONFUSABLES = {
    '0': (
        0x004F, 0x039F, 0x041E, 0x0555, 0x07C0, 0x09E6, 0x0B20, 0x0B66,
        0x12D0, 0x2C9E, 0x2D54, 0x3007, 0xA4F3, 0xFF2F, 0x10292, 0x102AB,
        0x10404, 0x104C2, 0x10516, 0x114D0, 0x118B5, 0x118E0, 0x1D40E, 0x1D442,
        0x1D476, 0x1D4AA, 0x1D4DE, 0x1D512, 0x1D546, 0x1D57A, 0x1D5AE, 0x1D5E2,
        0x1D616, 0x1D64A, 0x1D67E, 0x1D6B6, 0x1D6F0, 0x1D72A, 0x1D764, 0x1D79E,
        0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1FBF0,
    ),
    '1': (
        0x0049, 0x006C, 0x007C, 0x0196, 0x01C0, 0x0399, 0x0406, 0x04C0,
        0x05C0, 0x05D5, 0x05DF, 0x0627, 0x0661, 0x06F1, 0x07CA, 0x16C1,
        0x2110, 0x2111, 0x2113, 0x2160, 0x217C, 0x2223, 0x23FD, 0x2C92,
        0x2D4F, 0xA4F2, 0xFE8D, 0xFE8E, 0xFF29, 0xFF4C, 0xFFE8, 0x1028A,
        0x10309, 0x10320, 0x16F28, 0x1D408, 0x1D425, 0x1D43C, 0x1D459, 0x1D470,
        0x1D48D, 0x1D4C1, 0x1D4D8, 0x1D4F5, 0x1D529, 0x1D540, 0x1D55D, 0x1D574,
        0x1D591, 0x1D5A8, 0x1D5C5, 0x1D5DC, 0x1D5F9, 0x1D610, 0x1D62D, 0x1D644,
        0x1D661, 0x1D678, 0x1D695, 0x1D6B0, 0x1D6EA, 0x1D724, 0x1D75E, 0x1D798,
        0x1D7CF, 0x1D7D9, 0x1D7E3, 0x1D7ED, 0x1D7F7, 0x1E8C7, 0x1EE00, 0x1EE80,
        0x1FBF1,
    ),
    '2': (
        0x01A7, 0x03E8, 0x14BF, 0xA644, 0xA6EF, 0xA75A, 0x1D7D0, 0x1D7DA,
        0x1D7E4, 0x1D7EE, 0x1D7F8, 0x1FBF2,
    ),
    '3': (
        0x01B7, 0x021C, 0x0417, 0x04E0, 0x2CCC, 0xA76A, 0xA7AB, 0x118CA,
        0x16F3B, 0x1D206, 0x1D7D1, 0x1D7DB, 0x1D7E5, 0x1D7EF, 0x1D7F9, 0x1FBF3,
    ),
    '4': (
        0x13CE, 0x118AF, 0x1D7D2, 0x1D7DC, 0x1D7E6, 0x1D7F0, 0x1D7FA, 0x1FBF4,
    ),
    '5': (
        0x01BC, 0x118BB, 0x1D7D3, 0x1D7DD, 0x1D7E7, 0x1D7F1, 0x1D7FB, 0x1FBF5,
    ),
    '6': (
        0x0431, 0x13EE, 0x2CD2, 0x118D5, 0x1D7D4, 0x1D7DE, 0x1D7E8, 0x1D7F2,
        0x1D7FC, 0x1FBF6,
    ),
    '7': (
        0x104D2, 0x118C6, 0x1D212, 0x1D7D5, 0x1D7DF, 0x1D7E9, 0x1D7F3, 0x1D7FD,
        0x1FBF7,
    ),
    '8': (
        0x0222, 0x0223, 0x09EA, 0x0A6A, 0x0B03, 0x1031A, 0x1D7D6, 0x1D7E0,
        0x1D7EA, 0x1D7F4, 0x1D7FE, 0x1E8CB, 0x1FBF8,
    ),
    '9': (
        0x09ED, 0x0A67, 0x0B68, 0x0D6D, 0x2CCA, 0xA76E, 0x118AC, 0x118CC,
        0x118D6, 0x1D7D7, 0x1D7E1, 0x1D7EB, 0x1D7F5, 0x1D7FF, 0x1FBF9,
    ),
    '+': (
        0x16ED, 0x2795, 0x1029B,
    ),
    '-': (
        0x02D7, 0x06D4, 0x2010, 0x2011, 0x2012, 0x2013, 0x2043, 0x2212,
        0x2796, 0x2CBA, 0xFE58,
    ),
    'e': (
        0x0435, 0x04BD, 0x212E, 0x212F, 0x2147, 0xAB32, 0xFF45, 0x1D41E,
        0x1D452, 0x1D486, 0x1D4EE, 0x1D522, 0x1D556, 0x1D58A, 0x1D5BE, 0x1D5F2,
        0x1D626, 0x1D65A, 0x1D68E,
    ),
    'E': (
        0x0395, 0x0415, 0x13AC, 0x2130, 0x22FF, 0x2D39, 0xA4F0, 0xFF25,
        0x10286, 0x118A6, 0x118AE, 0x1D404, 0x1D438, 0x1D46C, 0x1D4D4, 0x1D508,
        0x1D53C, 0x1D570, 0x1D5A4, 0x1D5D8, 0x1D60C, 0x1D640, 0x1D674, 0x1D6AC,
        0x1D6E6, 0x1D720, 0x1D75A, 0x1D794,
    ),
    '\\': (
        0x2216, 0x27CD, 0x29F5, 0x29F9, 0x2F02, 0x31D4, 0x4E36, 0xFE68,
        0xFF3C, 0x1D20F, 0x1D23B,
    ),
    '/': (
        0x1735, 0x2041, 0x2044, 0x2215, 0x2571, 0x27CB, 0x29F8, 0x2CC6,
        0x2F03, 0x3033, 0x30CE, 0x31D3, 0x4E3F, 0x1D23A,
    ),
    '*': (
        0x066D, 0x204E, 0x2217, 0x1031F,
    ),
}
CONFUSABLE_KEYS = "0123456789+-eE\\/*"
ICU_VERSION = "72.1"

# Drawn like a minus or a plus sign without being one (the dashes, category Pd, are taken as a
# whole).
SIGN_LIKE = {
    0x00B1, 0x02D6, 0x02D7, 0x2043, 0x2212, 0x2213, 0x2795, 0x2796, 0x23AF, 0x2500, 0x2501,
    0x30FC, 0x4E00, 0xFB29, 0x2E3A, 0x2E3B,
}
# Drawn like the exponent letters.
EXPONENT_LIKE = {0x0395, 0x03B5, 0x0415, 0x0435, 0x0454, 0x04BC, 0x04BD, 0x1D07, 0x212E}
# Letters and symbols that show as empty space.
BLANK_LIKE = {0x115F, 0x1160, 0x2800, 0x3164, 0xFFA0}

CATEGORY_CLASSES = {
    "Cc": "Control", "Cf": "Format", "Zl": "LineSeparator", "Zp": "LineSeparator",
    "Zs": "Space", "Nd": "Digit", "Mn": "Mark", "Mc": "Mark", "Me": "Mark", "Co": "PrivateUse",
    "Cs": "Surrogate",
}

SIGN_HEAD = re.compile(r"(?:^|[ -])(?:MINUS|PLUS)(?: SIGN)?$")
OPERATION_HEAD = re.compile(r"(?:^| )(?:MULTIPLICATION (?:SIGN|X)|DIVISION SIGN)$")
EXPONENT_HEAD = re.compile(
    r"(?:^| )(?:LATIN(?: SMALL| CAPITAL)?|REGIONAL INDICATOR SYMBOL) LETTER"
    r"(?: SMALL CAPITAL| BLACKLETTER| BARRED)? E$")


def is_noncharacter(cp):
    return 0xFDD0 <= cp <= 0xFDEF or (cp & 0xFFFE) == 0xFFFE


def confusable(cp, keys):
    return any(cp in CONFUSABLES[key] for key in keys)


def name_head(cp):
    return re.split(r" (?:WITH|IN|ABOVE|BELOW) ", unicodedata.name(chr(cp), ""), maxsplit=1)[0]


# Each class of look-alikes as two tests: what a character of the class is (the digits by their
# numeric value, the ASCII characters themselves, the dashes, the lists above), and what looks
# like one (the confusables, the head of the name).
def is_number(cp):
    return unicodedata.numeric(chr(cp), None) is not None


def like_digit(cp):
    return confusable(cp, "0123456789")


def is_backslash(cp):
    return cp == 0x5C


def like_backslash(cp):
    return confusable(cp, "\\")


def is_operation(cp):
    return cp in (0x2A, 0x2F)


def like_operation(cp):
    return confusable(cp, "*/") or OPERATION_HEAD.search(name_head(cp)) is not None


def is_sign(cp):
    return cp in (0x2B, 0x2D) or cp in SIGN_LIKE or unicodedata.category(chr(cp)) == "Pd"


def like_sign(cp):
    return confusable(cp, "+-") or SIGN_HEAD.search(name_head(cp)) is not None


def is_exponent(cp):
    return cp in (0x45, 0x65) or cp in EXPONENT_LIKE


def like_exponent(cp):
    return confusable(cp, "eE") or EXPONENT_HEAD.search(name_head(cp)) is not None


LOOKS_LIKE = [
    ("LooksLikeDigit", is_number, like_digit),
    ("LooksLikeBackslash", is_backslash, like_backslash),
    ("LooksLikeOperation", is_operation, like_operation),
    ("LooksLikeSign", is_sign, like_sign),
    ("LooksLikeExponent", is_exponent, like_exponent),
]


def class_of(cp):
    category = unicodedata.category(chr(cp))
    if category in CATEGORY_CLASSES:
        return CATEGORY_CLASSES[category]
    if is_noncharacter(cp):
        return "Noncharacter"
    if category == "Cn":
        return "Unassigned"
    # Surrogates cannot be normalised; they are classed above. A character is of a class when
    # it or a character of its compatibility decomposition is, and looks like one when it does
    # or when its decomposition is a single character, with or without combining marks, that
    # does (U+24C4 CIRCLED LATIN CAPITAL LETTER O, but not U+FB02 LATIN SMALL LIGATURE FL).
    parts = [ord(ch) for ch in unicodedata.normalize("NFKD", chr(cp))]
    bases = [part for part in parts if not unicodedata.category(chr(part)).startswith("M")]
    similar = [cp] + bases if len(bases) == 1 else [cp]
    for cls, is_one, looks_like_one in LOOKS_LIKE:
        if any(is_one(c) for c in [cp] + parts) or any(looks_like_one(c) for c in similar):
            return cls
    if cp in BLANK_LIKE:
        return "LooksLikeBlank"
    if 0xFF01 <= cp <= 0xFF5E:
        return "FullwidthAscii"
    return "Other"


def runs():
    """(first code point, class) of each run of equal classes, in order."""
    result = []
    for cp in range(0x110000):
        cls = class_of(cp)
        if not result or result[-1][1] != cls:
            result.append((cp, cls))
    return result


def table():
    entries = runs()
    lines = [
        "// Generated by scripts/gen-unicode-classes.py from the Unicode Character Database "
        f"{VERSION}; do not edit.",
        "// kClassRunStart[i] is the first code point of a run of code points that share the "
        "class",
        "// kClassRunClass[i]; the run ends where the next begins (the last at U+10FFFF).",
        f'constexpr const char kUnicodeVersion[] = "{VERSION}";',
        f"constexpr std::size_t kClassRuns = {len(entries)};",
        "constexpr std::uint32_t kClassRunStart[kClassRuns] = {",
    ]
    for i in range(0, len(entries), 8):
        lines.append("    " + " ".join(f"0x{cp:06X}," for cp, _ in entries[i:i + 8]))
    lines.append("};")
    lines.append("constexpr CharacterClass kClassRunClass[kClassRuns] = {")
    for i in range(0, len(entries), 4):
        lines.append("    " + " ".join(f"C::{cls}," for _, cls in entries[i:i + 4]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def icu_confusables():
    """CONFUSABLES as ICU's skeletons give them, or None without ICU 72."""
    try:
        import icu
    except ImportError:
        return None
    if icu.ICU_VERSION != ICU_VERSION:
        return None
    checker = icu.SpoofChecker()
    skeleton = checker.getSkeleton
    keys = {skeleton(0, key): key for key in CONFUSABLE_KEYS}
    found = {key: [] for key in CONFUSABLE_KEYS}
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF or unicodedata.category(chr(cp)) == "Cn":
            continue
        key = keys.get(skeleton(0, chr(cp)))
        if key is not None and key != chr(cp):
            found[key].append(cp)
    return {key: tuple(found[key]) for key in CONFUSABLE_KEYS}


def confusables_text(confusables):
    lines = ["CONFUSABLES = {"]
    for key, cps in confusables.items():
        lines.append(f"    {key!r}: (")
        for i in range(0, len(cps), 8):
            lines.append("        " + " ".join(f"0x{cp:04X}," for cp in cps[i:i + 8]))
        lines.append("    ),")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", metavar="FILE",
                        help="compare FILE with what would be written instead of writing")
    parser.add_argument("--confusables", action="store_true",
                        help="write CONFUSABLES as ICU gives them")
    parser.add_argument("--check-confusables", action="store_true",
                        help="compare CONFUSABLES with what ICU gives")
    args = parser.parse_args()
    if unicodedata.unidata_version != VERSION:
        print(f"this Python has Unicode {unicodedata.unidata_version}; the table is fixed to "
              f"{VERSION}", file=sys.stderr)
        sys.exit(77)
    if args.confusables or args.check_confusables:
        confusables = icu_confusables()
        if confusables is None:
            print(f"needs ICU {ICU_VERSION} through python3-icu", file=sys.stderr)
            sys.exit(77)
        if args.confusables:
            sys.stdout.write(confusables_text(confusables))
        elif confusables != CONFUSABLES:
            sys.exit(f"CONFUSABLES in {sys.argv[0]} is not what ICU {ICU_VERSION} gives: "
                     "write it again with --confusables")
        return
    text = table()
    if args.check:
        with open(args.check, encoding="utf-8") as existing:
            if existing.read() != text:
                sys.exit(f"{args.check} is not what {sys.argv[0]} writes: run it again")
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
