#!/usr/bin/env bash
# Whole-process decode of large WebP files: glidescale-tool decode (writing
# PAM) against dwebp -mt writing PAM (the same library, with its threads) and
# Pillow (opening and loading the picture).
#
#   bench/webp_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and makes, in a temporary folder (in
# /dev/shm when it is there), three 6000 x 4000 pictures from one fractal
# plasma, which encodes like a photograph:
#   lossy        cwebp -q 90
#   lossy_alpha  the same with a gradient in the alpha
#   lossless     cwebp -lossless -z 3
# Per picture one hyperfine run times
#   glidescale   glidescale-tool decode FILE OUT.pam
#   dwebp        dwebp -mt FILE -pam -o OUT.pam
#   Pillow       python3 -c 'Image.open(FILE).load()'
# and prints each mean time as a multiple of glidescale's. Goal: glidescale
# faster than both. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" webp_decode

"$magick" -seed 7 -size 6000x4000 plasma:fractal "$tmp/plasma.png"
"$magick" "$tmp/plasma.png" \( -size 4000x6000 gradient: -rotate 90 \) -alpha off \
  -compose CopyOpacity -composite PNG32:"$tmp/plasma_a.png"
cwebp -quiet -mt -q 90 "$tmp/plasma.png" -o "$tmp/lossy.webp"
cwebp -quiet -mt -q 90 "$tmp/plasma_a.png" -o "$tmp/lossy_alpha.webp"
cwebp -quiet -mt -lossless -z 3 "$tmp/plasma.png" -o "$tmp/lossless.webp"
rm -f "$tmp/plasma.png" "$tmp/plasma_a.png"

for name in lossy lossy_alpha lossless; do
  in="$tmp/$name.webp"
  echo "== $name: $(stat -c %s "$in") bytes; $("$tool" info "$in" | tr '\n' ' ')"
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool decode $in $tmp/out.pam" \
    -n dwebp "dwebp -mt $in -pam -o $tmp/out.pam" \
    -n Pillow "$python -c 'from PIL import Image; Image.open(\"$in\").load()'"
  gs_bench_report "$tmp/$name.csv" "$name"
done
