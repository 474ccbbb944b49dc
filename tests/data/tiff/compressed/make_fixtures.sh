#!/bin/sh
# Writes the compressed TIFF fixtures from small synthetic pictures, each next
# to the uncompressed file the tests compare it with. Needs python3 and
# libtiff-tools (raw2tiff, ppm2tiff, tiffcp) and ImageMagick (convert); the
# outputs are committed, so the tests need none of them.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
python3 - "$tmp" <<'PY'
import math, random, struct, sys
d = sys.argv[1]
random.seed(7)
w, h = 61, 37
with open(d + "/rgb.raw", "wb") as f:
    for y in range(h):
        for x in range(w):
            n = random.randrange(8) if (x // 8 + y // 8) % 2 else 0
            f.write(bytes(((x * 4 + n) & 255, (y * 7) & 255, ((x ^ y) * 3) & 255)))
with open(d + "/gray16.raw", "wb") as f:
    for y in range(h):
        for x in range(w):
            f.write(struct.pack("<H", (x * 1000 + y * 523 + random.randrange(64)) & 0xFFFF))
with open(d + "/float.raw", "wb") as f:
    for y in range(h):
        for x in range(w):
            f.write(struct.pack("<f", (x - 5) / 50.0 + y / 400.0))
# A page of black shapes on white: bars, a disc and stripes, 1 = black.
bw, bh = 203, 61
rows = []
for y in range(bh):
    bits = []
    for x in range(bw):
        black = (x // 7) % 3 == 0 and y < 20
        black |= (x - 120) ** 2 + (y - 35) ** 2 < 400
        black |= y > 50 and (x + y) % 5 < 2
        black |= x in (0, bw - 1)
        bits.append(black)
    row = bytearray((bw + 7) // 8)
    for x, b in enumerate(bits):
        if b:
            row[x >> 3] |= 0x80 >> (x & 7)
    rows.append(bytes(row))
open(d + "/bilevel.pbm", "wb").write(b"P4\n%d %d\n" % (bw, bh) + b"".join(rows))
PY
raw2tiff -w 61 -l 37 -b 3 -d byte -p rgb -c none "$tmp/rgb.raw" rgb.tif
raw2tiff -w 61 -l 37 -b 1 -d short -p minisblack -c none "$tmp/gray16.raw" gray16.tif
raw2tiff -w 61 -l 37 -b 1 -d float -p minisblack -c none "$tmp/float.raw" float.tif
ppm2tiff -c none "$tmp/bilevel.pbm" bilevel.tif
rm -r "$tmp"

# raw2tiff writes FillOrder 2; the copies are in the usual order unless asked.
c() { out=$1; src=$2; shift 2; tiffcp -f msb2lsb "$@" "$src" "$out"; }
c rgb-lzw.tif rgb.tif -c lzw -r 8
c rgb-lzw-pred.tif rgb.tif -c lzw:2 -r 8
c rgb-zip.tif rgb.tif -c zip
c rgb-zip-pred-tiled.tif rgb.tif -c zip:2 -t -w 16 -l 16
c rgb-lzw-pred-planar.tif rgb.tif -c lzw:2 -p separate -r 10
c rgb-packbits.tif rgb.tif -c packbits -r 5
c rgb-packbits-lsb.tif rgb.tif -c packbits -f lsb2msb
c rgb-lzw-lsb.tif rgb.tif -c lzw -f lsb2msb
c rgb-zip-lsb.tif rgb.tif -c zip -f lsb2msb
c rgb-jpeg.tif rgb.tif -c jpeg:95 -r 16
c rgb-jpeg-raw.tif rgb.tif -c jpeg:r:95 -r 8
c rgb-jpeg-lsb.tif rgb.tif -c jpeg:95 -r 16 -f lsb2msb
c rgb-jpeg-tiled.tif rgb.tif -c jpeg:95 -t -w 32 -l 32
c gray16-zip-pred.tif gray16.tif -c zip:2
c gray16-lzw-pred-be.tif gray16.tif -c lzw:2 -B -r 9
c float-lzw-pred.tif float.tif -c lzw:3
c float-zip-pred-tiled.tif float.tif -c zip:3 -t -w 32 -l 16
c bilevel-g3.tif bilevel.tif -c g3 -r 20
c bilevel-g3-2d.tif bilevel.tif -c g3:2d
c bilevel-g3-2d-fill.tif bilevel.tif -c g3:2d:fill -r 13
c bilevel-g4.tif bilevel.tif -c g4
c bilevel-g4-lsb.tif bilevel.tif -c g4 -f lsb2msb
c bilevel-g4-tiled.tif bilevel.tif -c g4 -t -w 64 -l 32
c bilevel-packbits.tif bilevel.tif -c packbits
# The same page stored black-is-zero (ImageMagick writes 1-bit data that way).
convert bilevel.tif -depth 1 -compress none TIFF:bilevel-black.tif
c bilevel-black-g4.tif bilevel-black.tif -c g4
