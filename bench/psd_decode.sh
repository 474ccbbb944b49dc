#!/usr/bin/env bash
# Whole-process decode of a large Photoshop document: glidescale-tool info
# (which decodes the whole merged image) against Pillow and ImageMagick reading
# the same file, in one hyperfine run.
#
#   bench/psd_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and writes a 6000 x 4000 RGB PSD with
# RLE (PackBits) rows in a temporary folder (in /dev/shm when it is there). The
# picture is a smooth gradient with noise over a third of it, so that RLE both
# packs runs and falls back to literals, as in real documents.
#   glidescale   glidescale-tool info FILE
#   Pillow       /usr/bin/python3 -c 'Image.open(FILE).load()'
#   ImageMagick  convert FILE[0] null:   (the merged image only)
# Goal: glidescale faster than each. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" psd_decode

"$magick" \( -size 6000x2667 gradient:red-blue \) \( -size 6000x1333 xc: +noise Random \) \
  -append -type TrueColor -depth 8 -compress RLE "$tmp/rgb.psd"
[ "$(od -An -tu2 --endian=big -j24 -N2 "$tmp/rgb.psd" | tr -d ' ')" = 3 ] ||
  { echo "psd_decode: rgb.psd is not an RGB document" >&2; exit 1; }
"$tool" info "$tmp/rgb.psd" | grep -q '^aborted=no' ||
  { echo "psd_decode: glidescale-tool cannot read rgb.psd" >&2; exit 1; }

in="$tmp/rgb.psd"
echo "== rgb.psd: $(stat -c %s "$in") bytes"
hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/psd.csv" "$@" \
  -n glidescale "$tool info $in" \
  -n Pillow "$python -c 'from PIL import Image; Image.open(\"$in\").load()'" \
  -n ImageMagick "$magick '$in[0]' null:"
gs_bench_report "$tmp/psd.csv" "psd"
