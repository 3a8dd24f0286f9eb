#!/usr/bin/env python3
"""Our PNGs against zopflipng's recompression of them, held to our output contract.

zopflipng (an optional tool) recompresses each PNG with filter 0 on every line and 15 iterations.
Its result counts only when it kept our contract: 1-bit greyscale, not interlaced, every line's
filter byte 0; the pixels are compared with ours. Each of its deflate blocks is walked for its
type (BTYPE), so that the images where it wrote dynamic-Huffman blocks only, as we must, are
counted apart from those where it used fixed-Huffman or stored blocks, which we may not.

  zopfli-compare.py PNG...     prints every image, the totals, the worst image, both sets

zopflipng's results are cached by the SHA-256 of the image the input PNG holds (its header and
its raw scanlines, not its deflate stream: zopflipng's result depends only on those), in
LUMVARO_ZOPFLI_CACHE (default ~/.cache/lumvaro-zopflipng), so a second run over the same images
only reads them, also where our deflater has changed. The images missing there are recompressed
in parallel, one zopflipng a processor.
"""
import concurrent.futures
import hashlib
import importlib.util
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ZOPFLI_ARGS = ["--filters=0", "--iterations=15"]


def chunks(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    while at < len(png):
        (length,) = struct.unpack(">I", png[at : at + 4])
        kind = png[at + 4 : at + 8]
        yield kind, png[at + 8 : at + 8 + length]
        at += 12 + length


def load_census():
    """scripts/deflate-census.py, whose walk of a zlib stream also gives each block's type."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "deflate-census.py")
    found = importlib.util.spec_from_file_location("deflate_census", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


CENSUS = load_census()


def block_types(stream):
    """The BTYPE of each deflate block of a zlib stream (0 stored, 1 fixed, 2 dynamic)."""
    return CENSUS.census(stream, False, io.StringIO())[1]


def read_image(png):
    """(side, bit depth, colour type, interlace, raw scanlines, BTYPEs) of a PNG."""
    header, stream = None, b""
    for kind, data in chunks(png):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            stream += data
    width, _, depth, colour, _, _, interlace = header
    return width, depth, colour, interlace, zlib.decompress(stream), block_types(stream)


def held_to_contract(ours, theirs):
    """Why zopflipng's PNG breaks our contract or differs from ours in pixels, or None."""
    width, depth, colour, interlace, raw, _ = read_image(theirs)
    if (depth, colour, interlace) != (1, 0, 0):
        return f"bit depth {depth}, colour type {colour}, interlace {interlace}"
    stride = 1 + (width + 7) // 8
    if any(raw[at] != 0 for at in range(0, len(raw), stride)):
        return "a line filter other than 0"
    if raw != read_image(ours)[4]:
        return "other pixels"
    return None


def cached_path(png, cache):
    """Where zopflipng's result for the image in `png` is kept."""
    width, depth, colour, interlace, raw, _ = read_image(png)
    key = hashlib.sha256(struct.pack(">IBBB", width, depth, colour, interlace) + raw)
    return os.path.join(cache, key.hexdigest() + ".png")


def recompress(path, cached):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.png")
        subprocess.run(["zopflipng", "-y", *ZOPFLI_ARGS, path, out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.move(out, cached + ".part")
    os.replace(cached + ".part", cached)


def zopflipng_all(paths, cache):
    """(our PNG, zopflipng's) for each path, the missing ones made in parallel."""
    pngs = [open(path, "rb").read() for path in paths]
    cached = [cached_path(png, cache) for png in pngs]
    missing = {c: p for p, c in zip(paths, cached) if not os.path.exists(c)}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for done in [pool.submit(recompress, p, c) for c, p in missing.items()]:
            done.result()
    return [(png, open(c, "rb").read()) for png, c in zip(pngs, cached)]


def summary(title, rows):
    if not rows:
        print(f"{title}: none")
        return
    ours = sum(r[1] for r in rows)
    theirs = sum(r[2] for r in rows)
    worst = max(rows, key=lambda r: r[1] / r[2])
    smaller = sum(r[1] < r[2] for r in rows)
    print(f"{title}: {len(rows)} images, ours {ours:,} against zopflipng's {theirs:,} "
          f"({100 * (ours - theirs) / theirs:+.1f} %); ours smaller on {smaller}; worst {worst[0]} "
          f"{worst[1]:,} against {worst[2]:,} ({100 * (worst[1] - worst[2]) / worst[2]:+.1f} %)")


def main(paths):
    if shutil.which("zopflipng") is None:
        print("zopflipng is not installed: no comparison")
        return 0
    cache = os.environ.get("LUMVARO_ZOPFLI_CACHE") or os.path.join(
        os.path.expanduser("~"), ".cache", "lumvaro-zopflipng")
    os.makedirs(cache, exist_ok=True)
    rows, broken = [], []
    for path, (ours, theirs) in zip(paths, zopflipng_all(paths, cache)):
        name = os.path.basename(path)
        fault = held_to_contract(ours, theirs)
        if fault:
            broken.append(name)
            print(f"{name}: zopflipng's result not counted: {fault}")
            continue
        types = read_image(theirs)[5]
        dynamic = all(t == 2 for t in types)
        rows.append((name, len(ours), len(theirs), dynamic))
        print(f"{name} {len(ours)} {len(theirs)} {len(types)} block(s)"
              f"{'' if dynamic else ' not all dynamic: ' + ''.join('SFD'[t] for t in types)}")
    summary("all", rows)
    summary("zopflipng's blocks all dynamic", [r for r in rows if r[3]])
    summary("zopflipng used other blocks", [r for r in rows if not r[3]])
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
