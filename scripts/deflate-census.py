#!/usr/bin/env python3
"""Where a PNG's bytes go: a census of the deflate blocks in its zlib stream.

For each block: its type, header bits (for a dynamic block, the code lengths it sends), literals,
back-references and the bits each takes, and the longest runs of back-references. The same for any
PNG given, so that two deflaters' output can be held side by side.

    scripts/deflate-census.py [--symbols] FILE.png [FILE.png ...]

--symbols also lists every symbol (L byte / M length distance), one a line.
A tool for developers: nothing in the build or the tests runs it.
"""
import struct
import sys
import zlib
from collections import Counter

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99,
               115, 131, 163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
             1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [i // 2 for i in range(2, 28)]
ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0  # in bits

    def get(self, n):
        value = 0
        for i in range(n):
            byte = self.data[self.pos >> 3]
            value |= ((byte >> (self.pos & 7)) & 1) << i
            self.pos += 1
        return value


def decoder(lengths):
    """A table from (length, code) to symbol, for canonical codes."""
    counts = Counter(l for l in lengths if l)
    code = 0
    next_code = {}
    for bits in range(1, 16):
        code = (code + counts.get(bits - 1, 0)) << 1 if bits > 1 else 0
        next_code[bits] = code
    table = {}
    for symbol, l in enumerate(lengths):
        if l:
            table[(l, next_code[l])] = symbol
            next_code[l] += 1
    return table


def read_symbol(bits, table):
    code = 0
    for length in range(1, 16):
        code = (code << 1) | bits.get(1)
        symbol = table.get((length, code))
        if symbol is not None:
            return symbol, length
    raise ValueError("bad code")


def fixed_lengths():
    return [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8, [5] * 30


def census(stream, show_symbols, out):
    """Writes the census of a zlib stream to out; returns the inflated bytes and each block's type
    (0 stored, 1 fixed, 2 dynamic)."""
    bits = Bits(stream)
    cmf, flg = bits.get(8), bits.get(8)
    assert (cmf * 256 + flg) % 31 == 0 and cmf & 15 == 8, "not a zlib stream"
    output = bytearray()
    totals = Counter()
    number = 0
    kinds = []
    while True:
        start = bits.pos
        final = bits.get(1)
        kind = bits.get(2)
        assert kind != 3, "block type 3"
        kinds.append(kind)
        number += 1
        if kind == 0:
            bits.pos = (bits.pos + 7) & ~7
            size = bits.get(16)
            bits.get(16)
            begin = bits.pos >> 3
            output += stream[begin:begin + size]
            bits.pos += 8 * size
            out.write(f"block {number}: stored, {size} bytes, {bits.pos - start} bits\n")
            totals["stored"] += 1
        else:
            if kind == 1:
                litlen, dist = fixed_lengths()
                header = 3
                name = "fixed"
            else:
                hlit, hdist, hclen = bits.get(5) + 257, bits.get(5) + 1, bits.get(4) + 4
                cl = [0] * 19
                for i in range(hclen):
                    cl[ORDER[i]] = bits.get(3)
                cl_table = decoder(cl)
                lengths = []
                while len(lengths) < hlit + hdist:
                    symbol, _ = read_symbol(bits, cl_table)
                    if symbol < 16:
                        lengths.append(symbol)
                    elif symbol == 16:
                        lengths += [lengths[-1]] * (3 + bits.get(2))
                    elif symbol == 17:
                        lengths += [0] * (3 + bits.get(3))
                    else:
                        lengths += [0] * (11 + bits.get(7))
                litlen, dist = lengths[:hlit], lengths[hlit:]
                header = bits.pos - start
                name = f"dynamic (HLIT {hlit}, HDIST {hdist}, HCLEN {hclen})"
                totals["dynamic"] += 1
            if kind == 1:
                totals["fixed"] += 1
            lit_table, dist_table = decoder(litlen), decoder(dist)
            literals = literal_bits = refs = ref_bits = ref_bytes = 0
            block_begin = len(output)
            distances = Counter()
            while True:
                symbol, length = read_symbol(bits, lit_table)
                if symbol < 256:
                    literals += 1
                    literal_bits += length
                    output.append(symbol)
                    if show_symbols:
                        out.write(f"  L {symbol:#04x} {length}b\n")
                    continue
                if symbol == 256:
                    eob = length
                    break
                index = symbol - 257
                extra = LENGTH_EXTRA[index]
                match_length = LENGTH_BASE[index] + bits.get(extra)
                dsymbol, dlength = read_symbol(bits, dist_table)
                dextra = DIST_EXTRA[dsymbol]
                distance = DIST_BASE[dsymbol] + bits.get(dextra)
                cost = length + extra + dlength + dextra
                refs += 1
                ref_bits += cost
                ref_bytes += match_length
                distances[distance] += 1
                for _ in range(match_length):
                    output.append(output[-distance])
                if show_symbols:
                    out.write(f"  M {match_length} {distance} {cost}b\n")
            total_bits = bits.pos - start
            out.write(f"block {number}: {name}, {len(output) - block_begin} bytes, "
                      f"{total_bits} bits: header {header}, "
                      f"{literals} literals {literal_bits} bits, "
                      f"{refs} back-references ({ref_bytes} bytes) {ref_bits} bits, "
                      f"end {eob}\n")
            common = ", ".join(f"{d}x{c}" for d, c in distances.most_common(6))
            if common:
                out.write(f"  distances (distance x count): {common}\n")
            for key, value in (("header", header), ("literals", literals),
                               ("literal bits", literal_bits), ("refs", refs),
                               ("ref bits", ref_bits)):
                totals[key] += value
        if final:
            break
    adler = struct.unpack(">I", stream[(bits.pos + 7) // 8:(bits.pos + 7) // 8 + 4])[0]
    ok = adler == zlib.adler32(bytes(output))
    out.write(f"total: {len(stream)} bytes of stream, {number} blocks "
              f"({totals['dynamic']} dynamic, {totals['fixed']} fixed, {totals['stored']} stored), "
              f"header {totals['header']} bits, {totals['literals']} literals "
              f"{totals['literal bits']} bits, {totals['refs']} back-references "
              f"{totals['ref bits']} bits; {len(output)} bytes out, Adler-32 "
              f"{'ok' if ok else 'WRONG'}\n")
    return bytes(output), kinds


def idat_of(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    at, idat = 8, b""
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + size]
        at += 12 + size
    return len(data), idat


def main(argv):
    show = "--symbols" in argv
    paths = [a for a in argv if a != "--symbols"]
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in paths:
        size, idat = idat_of(path)
        sys.stdout.write(f"{path}: {size} bytes\n")
        census(idat, show, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
