#!/usr/bin/env bash
# Whole-process decode of large PNG files: glidescale-tool info against Pillow
# (Debian's python3-pil, opening and loading the picture) and netpbm's
# pngtopam (writing PAM to /dev/null).
#
#   bench/png_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates three pictures with
# ImageMagick in a temporary folder (in /dev/shm when it is there, so that the
# disk stays out of the measurement), all from the same fractal plasma, which
# compresses like a photograph rather than like noise:
#   rgb8     6000 x 4000, 8-bit RGB, zlib's default level
#   rgb16    6000 x 4000, 16-bit RGB
#   pal8     4000 x 4000, 256-colour palette
# Per picture, one hyperfine run times the three commands
#   glidescale   glidescale-tool info FILE
#   Pillow       python3 -c 'Image.open(FILE).load()'
#   pngtopam     pngtopam FILE > /dev/null
# and a Python start-up alone, to show how much of Pillow's time is the
# interpreter. At the end it prints each command's mean time as a multiple of
# glidescale's. Goal: glidescale faster than Pillow and pngtopam. Extra
# arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" png_decode
pil_load() { echo "$python -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()' $1"; }

"$magick" -seed 7 -size 6000x4000 plasma:fractal -depth 16 "$tmp/plasma.miff"
"$magick" "$tmp/plasma.miff" -depth 8 -define png:compression-level=6 PNG24:"$tmp/rgb8.png"
"$magick" "$tmp/plasma.miff" -depth 16 -define png:compression-level=6 PNG48:"$tmp/rgb16.png"
"$magick" "$tmp/plasma.miff" -crop 4000x4000+0+0 +repage -dither None -colors 256 \
  -define png:compression-level=6 PNG8:"$tmp/pal8.png"
rm -f "$tmp/plasma.miff"

for name in rgb8 rgb16 pal8; do
  in="$tmp/$name.png"
  echo "== $name: $(stat -c %s "$in") bytes; $("$tool" info "$in" | tr '\n' ' ')"
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n Pillow "$(pil_load "$in")" \
    -n pngtopam "pngtopam $in > /dev/null" \
    -n python-start "$python -c 'import PIL.Image'"
  gs_bench_report "$tmp/$name.csv" "$name"
done
