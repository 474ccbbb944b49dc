#!/usr/bin/env bash
# Whole-process decode of large 256-colour GIF files: glidescale-tool info
# (which loads the file as the viewer's open command does) against giflib's
# gif2rgb, Pillow and netpbm's giftopnm, each decoding every pixel.
#
#   bench/gif_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates two 4000 x 4000
# pictures with ImageMagick in a temporary folder (in /dev/shm when it is
# there, so that the disk stays out of the measurement):
#   noise    random pixels over 256 colours: the LZW data is larger than the
#            pixels, the decoder's worst case
#   plasma   a smooth picture reduced to 256 colours, as photographs saved as
#            GIF look: long strings, deep dictionary chains
# Per picture, one hyperfine run times:
#   glidescale   glidescale-tool info FILE
#   gif2rgb      gif2rgb -1 FILE > /dev/null     (giflib; writes the RGB bytes)
#   Pillow       python3 -c 'Image.open(FILE).load()'
#   giftopnm     giftopnm FILE > /dev/null       (netpbm)
# Two animation cases follow, against gif2rgb (which decodes every image):
#   frames      frame 1000 of a 10,000-frame animation of small patches,
#               composed as the animation shows it ("FILE::1000")
#   extensions  one small image after 3 MB of empty extension blocks
# At the end it prints each command's mean time as a multiple of glidescale's.
# Goal: glidescale faster than gif2rgb and Pillow. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" gif_decode

"$magick" -size 4000x4000 xc: +noise Random -colors 256 +dither "$tmp/noise.gif"
"$magick" -size 1000x1000 plasma:fractal -resize 4000x4000 -colors 256 +dither "$tmp/plasma.gif"

for name in noise plasma; do
  in="$tmp/$name.gif"
  "$tool" info "$in" | grep -q '^width=4000$' || { echo "gif_decode: $name.gif did not load" >&2; exit 1; }
  echo "== $name: $(stat -c %s "$in") bytes, $(identify -format '%k colours' "$in[0]" 2>/dev/null || true)"
  hyperfine --warmup 3 --min-runs 15 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n gif2rgb "gif2rgb -1 $in > /dev/null" \
    -n Pillow "$python -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()' $in" \
    -n giftopnm "giftopnm $in > /dev/null"
  gs_bench_report "$tmp/$name.csv" "$name"
done

# Uncompressed 3-bit codes (a clear before the table would widen) in a
# 4-colour file: enough to make the two animation cases without an encoder.
"$python" - "$tmp" <<'PY'
import struct, sys
def lzw(pix):
    out, bits, n, k = bytearray(), 0, 0, 0
    def put(c):
        nonlocal bits, n
        bits |= c << n; n += 3
        while n >= 8: out.append(bits & 255); bits >>= 8; n -= 8
    put(4)
    for p in pix:
        put(p); k += 1
        if k == 2: put(4); k = 0
    put(5)
    if n: out.append(bits & 255)
    return bytes([len(out)]) + out + b'\0'
def frame(x, y, w, h, c):
    return (b'\x21\xf9\x04\x04\x04\x00\x00\x00\x2c' + struct.pack('<HHHHB', x, y, w, h, 0)
            + b'\x02' + lzw([c] * (w * h)))
head = lambda w, h: b'GIF89a' + struct.pack('<HHBBB', w, h, 0x81, 0, 0) + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
out = sys.argv[1]
b = bytearray(head(100, 100))
for i in range(10000): b += frame(i % 99, i // 100 % 99, 2, 2, 1 + i % 3)
open(out + '/frames.gif', 'wb').write(b + b';')
b = bytearray(head(4, 4))
while len(b) < 3000000: b += b'\x21\x01\x00'
open(out + '/extensions.gif', 'wb').write(b + frame(0, 0, 4, 4, 1) + b';')
PY
for name in frames extensions; do
  in="$tmp/$name.gif"
  arg=$in
  [ "$name" = frames ] && arg="$in::1000"
  "$tool" info "$arg" | grep -q '^width=' || { echo "gif_decode: $name.gif did not load" >&2; exit 1; }
  echo "== $name: $(stat -c %s "$in") bytes"
  hyperfine --warmup 3 --min-runs 15 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $arg" \
    -n gif2rgb "gif2rgb -1 $in > /dev/null"
  gs_bench_report "$tmp/$name.csv" "$name"
done
