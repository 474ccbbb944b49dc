#!/usr/bin/env bash
# Whole-process decode of a large Radiance picture (run-length scan lines):
# glidescale-tool info against ImageMagick, the one peer here that reads the
# format.
#
#   bench/hdr_decode.sh [hyperfine options...]
#
# Makes a 4000 x 3000 picture with ImageMagick (a fractal with grain, scaled
# into a linear range that goes past 1 so that the clip is exercised) and times
#   glidescale   glidescale-tool info FILE
#   ImageMagick  convert FILE null:
# then prints each command's peak resident memory (GNU time).
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" hdr_decode

in="$tmp/picture.hdr"
"$magick" -size 1000x750 -seed 7 plasma:fractal -resize 4000x3000\! -attenuate 0.4 +noise Gaussian \
  -evaluate multiply 3 "$in"
"$tool" info "$in" >/dev/null
echo "== $(stat -c %s "$in") bytes, 4000 x 3000"
hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/hdr.csv" "$@" \
  -n glidescale "$tool info $in" \
  -n ImageMagick "$magick $in null:"
gs_bench_report "$tmp/hdr.csv" hdr
echo "peak memory (MB):"
for c in "glidescale:$tool info $in" "ImageMagick:$magick $in null:"; do
  kb=$(/usr/bin/time -f %M ${c#*:} 2>&1 >/dev/null | tail -1)
  printf "%-12s %8d\n" "${c%%:*}" $((kb / 1024))
done
