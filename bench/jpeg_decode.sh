#!/usr/bin/env bash
# Whole-process decode of a large JPEG, baseline and progressive:
# glidescale-tool info against the library's own djpeg (the same codec with
# no output: the floor of what it can do) and Pillow.
#
#   bench/jpeg_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and makes, in a temporary folder (in
# /dev/shm when it is there, so that the disk stays out of the measurement), a
# 6000 x 4000 quality-90 baseline JPEG with 2 x 2 chroma subsampling (a
# photo-like fractal picture with grain) and its progressive version
# (jpegtran, the same coefficients). Per file, one hyperfine run times:
#   glidescale  glidescale-tool info FILE
#   djpeg       djpeg -outfile /dev/null FILE
#   Pillow      python3 -c 'Image.open(FILE).load()'
# and then each command's peak resident memory (GNU time). At the end it
# prints each mean time as a multiple of djpeg's. Goals: within 1.1 x djpeg,
# faster than Pillow; peak memory at most 1.1 x the 24-bit picture + 40 MB.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" jpeg_decode

"$magick" -size 1500x1000 -seed 11 plasma:fractal -resize 6000x4000\! \
  -attenuate 0.5 +noise Gaussian -sampling-factor 2x2 -quality 90 "$tmp/baseline.jpg"
jpegtran -copy all -progressive -outfile "$tmp/progressive.jpg" "$tmp/baseline.jpg"

pillow="from PIL import Image; import sys; Image.open(sys.argv[1]).load()"
buffer_mb=$((6000 * 4000 * 3 / 1048576))
for name in baseline progressive; do
  in="$tmp/$name.jpg"
  "$tool" info "$in" >/dev/null
  echo "== $name: $(stat -c %s "$in") bytes, 6000 x 4000"
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n djpeg "djpeg -outfile /dev/null $in" \
    -n Pillow "$python -c '$pillow' $in"
  gs_bench_report "$tmp/$name.csv" "$name" djpeg
  echo "peak memory (MB; goal for glidescale: $((buffer_mb * 11 / 10 + 40))):"
  for c in "glidescale:$tool info $in" "djpeg:djpeg -outfile /dev/null $in"; do
    kb=$(/usr/bin/time -f %M ${c#*:} 2>&1 >/dev/null | tail -1)
    printf "%-12s %8d\n" "${c%%:*}" $((kb / 1024))
  done
  kb=$(/usr/bin/time -f %M "$python" -c "$pillow" "$in" 2>&1 >/dev/null | tail -1)
  printf "%-12s %8d\n" Pillow $((kb / 1024))
done
