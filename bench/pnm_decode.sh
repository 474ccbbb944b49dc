#!/usr/bin/env bash
# Whole-process load of large anymaps: glidescale-tool info against Pillow and
# netpbm reading the same file, and against cat of the file, which is the
# floor (reading that many bytes).
#
#   bench/pnm_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates, in a temporary folder
# (in /dev/shm when it is there, so that the disk stays out of the
# measurement), a 6000 x 4000 raw PPM with 8-bit samples and one with 16-bit
# samples, both random noise. Per picture, one hyperfine run times:
#   glidescale  glidescale-tool info FILE
#   Pillow      Image.open(FILE).load()   (the Debian python3-pil; 8-bit file
#               only: its 16-bit path takes tens of seconds per run)
#   netpbm      pamtopnm FILE > /dev/null
#   cat         cat FILE > /dev/null
# and prints each mean time as a multiple of the cat floor and of glidescale.
# Goal: glidescale faster than both others, and the 8-bit file within 1.5 x
# the floor. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" pnm_decode

w=6000 h=4000
{ printf 'P6\n%d %d\n255\n' $w $h; head -c $((w * h * 3)) /dev/urandom; } >"$tmp/rgb8.ppm"
{ printf 'P6\n%d %d\n65535\n' $w $h; head -c $((w * h * 6)) /dev/urandom; } >"$tmp/rgb16.ppm"

for name in rgb8 rgb16; do
  in="$tmp/$name.ppm"
  "$tool" info "$in" | grep -q '^aborted=no$' || { echo "pnm_decode: $name.ppm does not load" >&2; exit 1; }
  echo "== $name: $(stat -c %s "$in") bytes"
  pillow=()
  [ "$name" = rgb8 ] && pillow=(-n Pillow "$python -c 'from PIL import Image; Image.open(\"$in\").load()'")
  hyperfine --warmup 3 --min-runs 15 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    "${pillow[@]}" \
    -n netpbm "pamtopnm $in > /dev/null" \
    -n cat "cat $in > /dev/null"
  gs_bench_report "$tmp/$name.csv" "$name" cat
done
