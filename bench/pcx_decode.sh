#!/usr/bin/env bash
# Whole-process decode of a large PCX file: glidescale-tool info (which loads
# the whole picture) against Pillow, netpbm and ImageMagick, and against cat
# of the file to /dev/null, the floor (reading that many bytes).
#
#   bench/pcx_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates, in a temporary folder
# (in /dev/shm when it is there, so that the disk stays out of the
# measurement), two 6000 x 4000 24-bit PCX files (three 8-bit planes,
# run-length encoded, as every PCX writer stores them): noise, and a
# posterised gradient (long runs). Per file, one hyperfine run times:
#   glidescale   glidescale-tool info FILE
#   Pillow       python3 -c 'Image.open(FILE).load()'
#   netpbm       pcxtoppm FILE > /dev/null
#   ImageMagick  convert FILE null:
#   cat          cat FILE > /dev/null
# and prints each mean time as a multiple of the cat floor and of glidescale.
# Goal: glidescale faster than the others. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" pcx_decode

"$magick" -size 6000x4000 xc: +noise Random -type TrueColor "$tmp/noise24.pcx"
"$magick" -size 4000x6000 gradient:red-blue -rotate 90 -posterize 24 -type TrueColor "$tmp/runs24.pcx"
for f in noise24 runs24; do
  layout=$(od -An -tu1 -j65 -N1 "$tmp/$f.pcx" | tr -d ' ')$(od -An -tu1 -j3 -N1 "$tmp/$f.pcx" | tr -d ' ')
  [ "$layout" = "38" ] || { echo "pcx_decode: $f.pcx is not three 8-bit planes" >&2; exit 1; }
done

for name in noise24 runs24; do
  in="$tmp/$name.pcx"
  "$tool" info "$in" >/dev/null
  echo "== $name: $(stat -c %s "$in") bytes"
  hyperfine --warmup 3 --min-runs 15 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n Pillow "$python -c 'from PIL import Image; Image.open(\"$in\").load()'" \
    -n netpbm "pcxtoppm $in > /dev/null" \
    -n ImageMagick "$magick $in null:" \
    -n cat "cat $in > /dev/null"
  gs_bench_report "$tmp/$name.csv" "$name" cat
done
