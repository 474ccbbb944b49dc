#!/usr/bin/env python3
"""Writes the camera raw tests' DNG fixtures: a tiny DNG: a 64 x 48 Bayer mosaic (16-bit, uncompressed) in a
sub-directory and a 64 x 48 JPEG preview as the main directory, the camera
turned (orientation 6). Used by the camera raw reader's tests."""
import io, struct, sys
from PIL import Image

# make_dng.py OUT [ORIENTATION [RAW_WIDTH RAW_HEIGHT [WIDTH HEIGHT]]]: the
# mosaic's stated size may be made to lie (its data stay WIDTH x HEIGHT, 64 x 48
# unless given; the benchmark makes a camera-sized file).
out = sys.argv[1]
flip = int(sys.argv[2]) if len(sys.argv) > 2 else 6
W, H = (int(sys.argv[5]), int(sys.argv[6])) if len(sys.argv) > 6 else (64, 48)
RW, RH = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (W, H)

# The preview: quadrants of four colours, so that a turn shows.
prev = Image.new("RGB", (W, H))
for i, colour in enumerate([(220, 40, 40), (40, 200, 40), (40, 40, 220), (230, 230, 60)]):
    x, y = (i % 2) * (W // 2), (i // 2) * (H // 2)
    prev.paste(colour, (x, y, W if i % 2 else W // 2, H if i >= 2 else H // 2))
jb = io.BytesIO(); prev.save(jb, "JPEG", quality=95); jpeg = jb.getvalue()

# The mosaic: RGGB, a soft gradient.
import array
raw = bytearray()
for y in range(H):
    row = array.array("H", ((2000 + (40 * x) % 30000 + ((30 * y) % 20000 if (y % 2, x % 2) == (1, 1) else 0)
                             + (500 if (y % 2, x % 2) == (0, 0) else 0)) for x in range(W)))
    raw += row.tobytes()

entries0, entries1 = [], []
def e(lst, tag, typ, count, value):
    lst.append((tag, typ, count, value))
# types: 1 BYTE 2 ASCII 3 SHORT 4 LONG 5 RATIONAL 10 SRATIONAL
data_area = bytearray()
base = 8
def layout():
    pass

def build():
    # Offsets: header 8, IFD0, IFD1, then data.
    n0, n1 = len(entries0), len(entries1)
    ifd0 = 8
    ifd1 = ifd0 + 2 + 12 * n0 + 4
    data = ifd1 + 2 + 12 * n1 + 4
    blob = bytearray()
    def place(lst):
        nonlocal blob
        packed = []
        for tag, typ, count, value in sorted(lst):
            size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 10: 8}[typ] * count
            if isinstance(value, (bytes, bytearray)):
                raw_v = bytes(value)
            elif typ == 3:
                raw_v = struct.pack("<%dH" % count, *value)
            elif typ == 4:
                raw_v = struct.pack("<%dI" % count, *value)
            elif typ in (5, 10):
                raw_v = b"".join(struct.pack("<ii" if typ == 10 else "<II", a, b) for a, b in value)
            else:
                raw_v = bytes(value)
            if size <= 4:
                packed.append(struct.pack("<HHI", tag, typ, count) + raw_v.ljust(4, b"\0"))
            else:
                off = data + len(blob)
                blob += raw_v
                if len(blob) % 2: blob += b"\0"
                packed.append(struct.pack("<HHII", tag, typ, count, off))
        return packed
    return ifd0, ifd1, data, place, blob

# Two passes: placeholders for strip offsets are fixed up after sizes are known.
def assemble(jpeg_off, raw_off, sub_off):
    entries0.clear(); entries1.clear()
    e(entries0, 254, 4, 1, [1])
    e(entries0, 256, 4, 1, [W]); e(entries0, 257, 4, 1, [H])
    e(entries0, 258, 3, 3, [8, 8, 8]); e(entries0, 259, 3, 1, [7]); e(entries0, 262, 3, 1, [6])
    e(entries0, 271, 2, 6, b"Canon\0"); e(entries0, 272, 2, 16, b"Canon EOS 350D\0\0")
    e(entries0, 273, 4, 1, [jpeg_off]); e(entries0, 274, 3, 1, [flip]); e(entries0, 277, 3, 1, [3])
    e(entries0, 278, 4, 1, [H]); e(entries0, 279, 4, 1, [len(jpeg)])
    e(entries0, 330, 4, 1, [sub_off])
    e(entries0, 50706, 1, 4, bytes([1, 4, 0, 0])); e(entries0, 50707, 1, 4, bytes([1, 1, 0, 0]))
    e(entries0, 50708, 2, 16, b"Canon EOS 350D\0\0")
    # sRGB-ish identity-like colour matrix (XYZ to camera), D65.
    e(entries0, 50721, 10, 9, [(32404, 10000), (-15371, 10000), (-4985, 10000), (-9692, 10000), (18760, 10000), (415, 10000), (556, 10000), (-2040, 10000), (10572, 10000)])
    e(entries0, 50778, 3, 1, [21])
    e(entries0, 50728, 5, 3, [(1, 2), (1, 1), (2, 3)])  # AsShotNeutral
    e(entries1, 254, 4, 1, [0])
    e(entries1, 256, 4, 1, [RW]); e(entries1, 257, 4, 1, [RH])
    e(entries1, 258, 3, 1, [16]); e(entries1, 259, 3, 1, [1]); e(entries1, 262, 3, 1, [32803])
    e(entries1, 273, 4, 1, [raw_off]); e(entries1, 277, 3, 1, [1]); e(entries1, 278, 4, 1, [RH])
    e(entries1, 279, 4, 1, [len(raw)])
    e(entries1, 33421, 3, 2, [2, 2]); e(entries1, 33422, 1, 4, bytes([0, 1, 1, 2]))
    e(entries1, 50717, 4, 1, [65535])  # WhiteLevel

assemble(0, 0, 0)
ifd0, ifd1, data, place, _ = build()
p0 = place(entries0); p1 = place(entries1)
blob_len = 0
# Compute sizes of out-of-line values to find where the strips go.
_, _, data, place2, blob = build()
place2(entries0); place2(entries1)
strip_base = data + len(blob)
strip_base += strip_base % 2
jpeg_off = strip_base
raw_off = jpeg_off + len(jpeg) + (len(jpeg) % 2)
assemble(jpeg_off, raw_off, ifd1)
ifd0, ifd1, data, place3, blob = build()
p0 = place3(entries0); p1 = place3(entries1)
f = bytearray(b"II*\0" + struct.pack("<I", ifd0))
f += struct.pack("<H", len(p0)) + b"".join(p0) + struct.pack("<I", 0)
f += struct.pack("<H", len(p1)) + b"".join(p1) + struct.pack("<I", 0)
assert len(f) == data, (len(f), data)
f += blob
while len(f) < jpeg_off: f += b"\0"
f += jpeg
while len(f) < raw_off: f += b"\0"
f += raw
open(out, "wb").write(f)
