#!/usr/bin/python3
"""Writes reference QR Code symbols made by segno, for comparison with our encoder.

For every version and level, a few byte texts whose length makes that version the smallest
that holds them, each encoded with a forced version, level and mask. Output, one case after
another:

    case <version> <level 0-3> <mask> <text as hex, or - when empty>
    N lines of N characters '0'/'1': row y from the top, column x from the left.
"""

import random
import sys

import segno
import segno.consts
import segno.encoder

LEVELS = "LMQH"  # CorrectionLevel 0..3


def write_padding_bits(buff, version, length):
    """Zero bits up to the next codeword boundary and no further.

    segno 1.4.1 (its issue #148) adds eight zero bits when the stream already ends on a boundary,
    which in byte mode is always, and so shifts every pad codeword.
    """
    if version not in (segno.consts.VERSION_M1, segno.consts.VERSION_M3) and length % 8:
        buff.extend([0] * (8 - length % 8))


segno.encoder.write_padding_bits = write_padding_bits


def capacity_bits(version, level):
    error = getattr(segno.consts, "ERROR_LEVEL_" + LEVELS[level])
    return segno.consts.SYMBOL_CAPACITY[version][error]


def max_bytes(version, level):
    """The longest byte-mode text that a version holds at a level."""
    if version == 0:
        return -1
    header = 4 + (8 if version <= 9 else 16)
    return (capacity_bits(version, level) - header) // 8


def main():
    out_path = sys.argv[1]
    rng = random.Random(18004)
    cases = []
    for version in range(1, 41):
        for level in range(4):
            shortest = max_bytes(version - 1, level) + 1
            longest = max_bytes(version, level)
            lengths = sorted({shortest, rng.randint(shortest, longest), longest})
            for i, length in enumerate(lengths):
                data = bytes(rng.randrange(256) for _ in range(length))
                if version in (1, 2, 7, 40) and i == 0:
                    masks = range(8)
                else:
                    masks = [(version + 3 * level + i) % 8]
                for mask in masks:
                    cases.append((version, level, mask, data))

    with open(out_path, "w", encoding="ascii") as out:
        for version, level, mask, data in cases:
            code = segno.make_qr(data, version=version, error=LEVELS[level], mode="byte",
                                 mask=mask, boost_error=False)
            assert (code.version, code.mask) == (version, mask)
            out.write(f"case {version} {level} {mask} {data.hex() or '-'}\n")
            for row in code.matrix:
                out.write("".join("1" if module else "0" for module in row) + "\n")


if __name__ == "__main__":
    main()
