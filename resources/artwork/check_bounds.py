#!/usr/bin/env python3
"""Render every artwork SVG with rsvg-convert and report where its ink sits.

For each file the alpha bounding box (pixels with alpha > 0) of the rendered
PNG is printed next to the rectangle the editor expects the drawing to occupy.
The cat frames must match their rectangle (edges within TOL px); the balloons
and the bolt must stay inside theirs; the logo just has to render.

Standard library only: the PNG is decoded here with zlib.

    python3 check_bounds.py            # render into a temp dir and check
    python3 check_bounds.py --keep DIR # also keep the PNGs in DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib
from itertools import accumulate

HERE = os.path.dirname(os.path.abspath(__file__))
TOL = 3

# file: (canvas w, h, target rect (x, y, w, h), mode)
#   exact  -> bbox must match the rect (each edge within TOL)
#   inside -> bbox must lie inside the rect
ART = {
    "pikora_01.svg": (1920, 1080, (691, 342, 669, 738), "exact"),
    "pikora_02.svg": (1920, 1080, (717, 276, 605, 804), "exact"),
    "pikora_03.svg": (1920, 1080, (706, 296, 642, 784), "exact"),
    "pikora_04.svg": (1920, 1080, (741, 296, 630, 784), "exact"),
    "pikora_05.svg": (1920, 1080, (741, 310, 630, 770), "exact"),
    "pikora_06.svg": (1920, 1080, (486, 3, 948, 1077), "exact"),
    "pikora_efx.svg": (1920, 1080, (825, 58, 475, 1005), "inside"),
    "pikora_fukidashi01.svg": (1920, 1080, (387, 143, 1241, 743), "inside"),
    "pikora_fukidashi02.svg": (1920, 1080, (294, 134, 1313, 786), "inside"),
    "Tamsuko_logo.svg": (600, 600, (0, 0, 600, 600), "inside"),
}


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png_alpha_bbox(path):
    """Return (width, height, bbox) where bbox = (x, y, w, h) of alpha > 0, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG: " + path)
    pos, idat = 8, []
    width = height = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        ctype = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if ctype == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError("expected 8-bit RGBA non-interlaced PNG")
        elif ctype == b"IDAT":
            idat.append(body)
        elif ctype == b"IEND":
            break
    raw = zlib.decompress(b"".join(idat))
    bpp, stride = 4, width * 4
    prev = bytearray(stride)
    x0, y0, x1, y1 = width, height, -1, -1
    i = 0
    for y in range(height):
        ftype = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        if ftype == 1:  # Sub: running sum per channel
            for c in range(bpp):
                line[c::bpp] = bytes(v & 255 for v in accumulate(line[c::bpp]))
        elif ftype == 2:  # Up
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif ftype == 3:  # Average
            for k in range(stride):
                left = line[k - bpp] if k >= bpp else 0
                line[k] = (line[k] + ((left + prev[k]) >> 1)) & 255
        elif ftype == 4:  # Paeth
            for k in range(stride):
                if k >= bpp:
                    line[k] = (line[k] + _paeth(line[k - bpp], prev[k], prev[k - bpp])) & 255
                else:
                    line[k] = (line[k] + prev[k]) & 255
        alpha = line[3::4]
        if any(alpha):
            first = next(k for k, v in enumerate(alpha) if v)
            last = width - 1 - next(k for k, v in enumerate(reversed(alpha)) if v)
            x0, x1 = min(x0, first), max(x1, last)
            y0 = min(y0, y)
            y1 = y
        prev = line
    if x1 < 0:
        return width, height, None
    return width, height, (x0, y0, x1 - x0 + 1, y1 - y0 + 1)


def render(svg, png, w, h):
    subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), svg, "-o", png], check=True)


def main():
    keep = None
    if "--keep" in sys.argv:
        keep = sys.argv[sys.argv.index("--keep") + 1]
        os.makedirs(keep, exist_ok=True)
    outdir = keep or tempfile.mkdtemp(prefix="artcheck_")
    failures = 0
    print(f"{'file':26} {'measured bbox (x, y, w, h)':28} {'target':28} result")
    for name, (cw, ch, rect, mode) in ART.items():
        svg = os.path.join(HERE, name)
        if not os.path.exists(svg):
            print(f"{name:26} MISSING")
            failures += 1
            continue
        png = os.path.join(outdir, name[:-4] + ".png")
        render(svg, png, cw, ch)
        w, h, bb = read_png_alpha_bbox(png)
        tx, ty, tw, th = rect
        ok = bb is not None
        if ok and mode == "exact":
            x, y, bw, bh = bb
            ok = (abs(x - tx) <= TOL and abs(y - ty) <= TOL
                  and abs(x + bw - (tx + tw)) <= TOL and y + bh == ty + th)
        elif ok:
            x, y, bw, bh = bb
            ok = x >= tx and y >= ty and x + bw <= tx + tw and y + bh <= ty + th
        failures += not ok
        cover = ""
        if bb and mode == "inside":
            cover = f" fills {100.0 * bb[2] * bb[3] / (tw * th):.0f}%"
        print(f"{name:26} {str(bb):28} {str(rect):28} "
              f"{'ok' if ok else 'FAIL'} ({mode}{cover}, {os.path.getsize(png)} B png)")
    print("all good" if not failures else f"{failures} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
