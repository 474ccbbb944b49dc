#!/usr/bin/env bash
# Whole-process decode of a large CMYK TIFF: glidescale-tool info (which
# loads the picture as the viewer does, through the built-in CMYK profile)
# against libtiff's tiff2rgba, which writes what it decoded, and Pillow, in
# one hyperfine run.
#
#   bench/tiff_cmyk_decode.sh [hyperfine options...]
#
# The picture (bench/tiff_cmyk_make.sh) is 6000 x 4000 8-bit CMYK in LZW
# strips of 64 rows, in a temporary folder (in /dev/shm when it is there).
# Goal: glidescale below 1.0 x tiff2rgba. The decode without process start-up
# is bench/tiff_cmyk_bench.cpp's (glidescale_bench_tiff_cmyk). Extra
# arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" tiff_cmyk

f="$tmp/cmyk-lzw.tif"
"$root/bench/tiff_cmyk_make.sh" "$f"
echo "== 6000 x 4000 CMYK LZW ($(du -m "$f" | cut -f1) MB)"
hyperfine -N --warmup 1 --runs 10 --prepare "rm -f $tmp/out.tif" --export-csv "$tmp/cmyk.csv" "$@" \
  -n glidescale "$tool info $f" \
  -n tiff2rgba "tiff2rgba -c none $f $tmp/out.tif" \
  -n Pillow "$python -c \"from PIL import Image; Image.open('$f').convert('RGB')\""
gs_bench_report "$tmp/cmyk.csv" "6000 x 4000 CMYK LZW"
