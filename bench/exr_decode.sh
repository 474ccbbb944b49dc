#!/usr/bin/env bash
# Whole-process decode of a large OpenEXR picture (half RGB, ZIP and PIZ):
# glidescale-tool info against OpenEXR's exrmaketiled, which decodes the same
# file with the same library and writes it again as uncompressed tiles (so it
# is a ceiling rather than a floor). ImageMagick and Pillow as Debian builds
# them read no EXR.
#
#   bench/exr_decode.sh [hyperfine options...]
#
# Makes a 4000 x 3000 picture with bench/exr_make.cpp, ZIP- and PIZ-compressed,
# and per file times
#   glidescale    glidescale-tool info FILE
#   exrmaketiled  exrmaketiled -z none FILE OUT (in the temporary folder)
# then prints each command's peak resident memory (GNU time).
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" exr_decode

"$root/tools/build.sh" release --target glidescale_exr_make >/dev/null
for c in zip piz; do
  "$root/build/release/bench/glidescale_exr_make" "$tmp/$c.exr" 4000 3000 $c
done
for c in zip piz; do
  in="$tmp/$c.exr"
  "$tool" info "$in" >/dev/null
  echo "== $c: $(stat -c %s "$in") bytes, 4000 x 3000"
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$c.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n exrmaketiled "exrmaketiled -z none $in $tmp/tiled.exr"
  gs_bench_report "$tmp/$c.csv" "$c" exrmaketiled
  echo "peak memory (MB):"
  for cmd in "glidescale:$tool info $in" \
    "exrmaketiled:exrmaketiled -z none $in $tmp/tiled.exr"; do
    kb=$(/usr/bin/time -f %M ${cmd#*:} 2>&1 >/dev/null | tail -1)
    printf "%-14s %8d\n" "${cmd%%:*}" $((kb / 1024))
  done
done
