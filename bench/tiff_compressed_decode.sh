#!/usr/bin/env bash
# Whole-process decode of large compressed TIFF files: glidescale-tool info
# (which loads the picture as the viewer does) against libtiff's tiff2rgba and
# Pillow, in one hyperfine run per picture.
#
#   bench/tiff_compressed_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates, in a temporary folder
# (in /dev/shm when it is there, so that the disk stays out of the
# measurement), a 6000 x 4000 RGB picture with smooth regions and some noise,
# the way photographs and scans compress, written with LZW, LZW with the
# horizontal predictor, Deflate, PackBits and JPEG (quality 90, YCbCr) in
# strips of 64 rows (JPEG: 16), and a 6000 x 4000 bilevel page (the same
# picture thresholded) in Group 4. Per picture it times:
#   glidescale  glidescale-tool info FILE
#   tiff2rgba   tiff2rgba -c none FILE OUT.tif   (libtiff: decode to RGBA, write it)
#   Pillow      python3 -c "Image.open(FILE).load()"   (a fresh interpreter each run)
# Goal: glidescale faster than both on every picture. Extra arguments go to
# hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" tiff_compressed

"$magick" -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -resize 6000x4000\! \
  -attenuate 0.15 +noise Uniform -type TrueColor -depth 8 -compress none "TIFF:$tmp/src.tif"
"$magick" "$tmp/src.tif" -colorspace Gray -threshold 50% -depth 1 -compress none \
  "TIFF:$tmp/bw.tif"
tiffcp -c lzw -r 64 "$tmp/src.tif" "$tmp/lzw.tif"
tiffcp -c lzw:2 -r 64 "$tmp/src.tif" "$tmp/lzw-predictor.tif"
tiffcp -c zip -r 64 "$tmp/src.tif" "$tmp/deflate.tif"
tiffcp -c packbits -r 64 "$tmp/src.tif" "$tmp/packbits.tif"
tiffcp -c jpeg:90 -r 16 "$tmp/src.tif" "$tmp/jpeg.tif"
tiffcp -c g4 "$tmp/bw.tif" "$tmp/group4.tif"

for name in lzw lzw-predictor deflate packbits jpeg group4; do
  f="$tmp/$name.tif"
  echo "== 6000 x 4000 $name ($(du -m "$f" | cut -f1) MB)"
  hyperfine -N --warmup 1 --runs 5 --prepare "rm -f $tmp/out.tif" "$@" \
    -n glidescale "$tool info $f" \
    -n tiff2rgba "tiff2rgba -c none $f $tmp/out.tif" \
    -n Pillow "$python -c \"from PIL import Image; Image.open('$f').load()\""
done
