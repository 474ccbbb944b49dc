#!/usr/bin/env bash
# Whole-process decode of large JPEG XL files: glidescale-tool decode (writing
# PAM) against djxl, libjxl's own decoder, writing PPM with all its threads.
# Debian's Pillow reads no JPEG XL.
#
#   bench/jxl_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and makes, in a temporary folder (in
# /dev/shm when it is there), 6000 x 4000 pictures from one fractal plasma,
# which encodes like a photograph: lossy (cjxl -d 1, the default), lossless
# (cjxl -d 0 -e 3) and lossy16 (a 16-bit source at -d 1). Per picture one
# hyperfine run times
#   glidescale   glidescale-tool decode FILE OUT.pam
#   djxl         djxl FILE OUT.ppm   (its PAM writer takes no 3-channel picture)
# and prints each mean time as a multiple of glidescale's. Goal: glidescale
# faster than djxl. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" jxl_decode

"$magick" -seed 7 -size 6000x4000 plasma:fractal -depth 8 PNG24:"$tmp/plasma.png"
"$magick" "$tmp/plasma.png" -depth 16 PNG48:"$tmp/plasma16.png"
cjxl --quiet -d 1 "$tmp/plasma.png" "$tmp/lossy.jxl" 2>/dev/null
cjxl --quiet -d 0 -e 3 "$tmp/plasma.png" "$tmp/lossless.jxl" 2>/dev/null
cjxl --quiet -d 1 "$tmp/plasma16.png" "$tmp/lossy16.jxl" 2>/dev/null
rm -f "$tmp/plasma.png" "$tmp/plasma16.png"

for name in lossy lossless lossy16; do
  in="$tmp/$name.jxl"
  echo "== $name: $(stat -c %s "$in") bytes; $("$tool" info "$in" | tr '\n' ' ')"
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool decode $in $tmp/out.pam" \
    -n djxl "djxl $in $tmp/out.ppm --quiet"
  gs_bench_report "$tmp/$name.csv" "$name"
done
