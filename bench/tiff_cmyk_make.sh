#!/usr/bin/env bash
# Writes the CMYK benchmarks' picture to OUT: 6000 x 4000, 8-bit CMYK, LZW in
# strips of 64 rows, made by ImageMagick from the same plasma-and-noise
# picture as the other TIFF benchmarks (smooth regions and some noise, the
# way scans compress), separated into inks by its plain formula.
#
#   bench/tiff_cmyk_make.sh OUT.tif
set -euo pipefail
out=${1:?usage: tiff_cmyk_make.sh OUT.tif}
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert)
"$magick" -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -resize 6000x4000\! \
  -attenuate 0.15 +noise Uniform -colorspace CMYK -type ColorSeparation -depth 8 \
  -compress none "TIFF:$out.src.tif"
tiffcp -c lzw -r 64 "$out.src.tif" "$out"
rm -f "$out.src.tif"
