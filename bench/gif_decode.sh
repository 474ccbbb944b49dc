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
