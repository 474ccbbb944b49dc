#!/usr/bin/env bash
# Whole-process decode of large TGA files: glidescale-tool info (which loads
# the whole picture) against Pillow, netpbm and ImageMagick, and against cat
# of the file to /dev/null, the floor (reading that many bytes).
#
#   bench/tga_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates, in a temporary folder
# (in /dev/shm when it is there, so that the disk stays out of the
# measurement), three 6000 x 4000 24-bit TGA files: uncompressed noise,
# run-length encoded noise (raw packets almost throughout) and a run-length
# encoded posterised gradient (long runs). Per file, one hyperfine run times:
#   glidescale   glidescale-tool info FILE
#   Pillow       python3 -c 'Image.open(FILE).load()'
#   netpbm       tgatoppm FILE > /dev/null
#   ImageMagick  convert FILE null:
#   cat          cat FILE > /dev/null
# and prints each mean time as a multiple of the cat floor and of glidescale.
# Goal: glidescale faster than the others, and the uncompressed file within
# 1.5 x the floor. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" tga_decode

"$magick" -size 6000x4000 xc: +noise Random -type TrueColor -compress None "$tmp/raw24.tga"
"$magick" -size 6000x4000 xc: +noise Random -type TrueColor -compress RLE "$tmp/rle24.tga"
"$magick" -size 4000x6000 gradient:red-blue -rotate 90 -posterize 24 -type TrueColor -compress RLE \
  "$tmp/runs24.tga"
for f in raw24:2 rle24:10 runs24:10; do
  type=$(od -An -tu1 -j2 -N1 "$tmp/${f%%:*}.tga" | tr -d ' ')
  depth=$(od -An -tu1 -j16 -N1 "$tmp/${f%%:*}.tga" | tr -d ' ')
  [ "$type:$depth" = "${f##*:}:24" ] || { echo "tga_decode: ${f%%:*}.tga is type $type, $depth bits" >&2; exit 1; }
done

for name in raw24 rle24 runs24; do
  in="$tmp/$name.tga"
  "$tool" info "$in" >/dev/null
  echo "== $name: $(stat -c %s "$in") bytes"
  hyperfine --warmup 3 --min-runs 15 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n Pillow "$python -c 'from PIL import Image; Image.open(\"$in\").load()'" \
    -n netpbm "tgatoppm $in > /dev/null" \
    -n ImageMagick "$magick $in null:" \
    -n cat "cat $in > /dev/null"
  gs_bench_report "$tmp/$name.csv" "$name" cat
done
