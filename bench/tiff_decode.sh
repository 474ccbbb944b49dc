#!/usr/bin/env bash
# Whole-process decode of large uncompressed TIFF files: glidescale-tool info
# (which loads the picture as the viewer does) against libtiff's tiff2rgba and
# Pillow, in one hyperfine run per picture.
#
#   bench/tiff_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and generates, in a temporary folder
# (in /dev/shm when it is there, so that the disk stays out of the
# measurement), two 6000 x 4000 pictures of random noise: 8-bit RGB and
# 16-bit RGB, both uncompressed. Per picture it times:
#   glidescale  glidescale-tool info FILE
#   tiff2rgba   tiff2rgba -c none FILE OUT.tif   (libtiff: decode to RGBA, write it)
#   Pillow      python3 -c "Image.open(FILE).load()"   (a fresh interpreter each run)
# and then reports glidescale's peak memory (maximum resident set size) against
# the goal of 1.1 x the 24-bit buffer + 40 MB. Goal: glidescale faster than
# both others. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" tiff_decode

for depth in 8 16; do
  "$magick" -size 6000x4000 xc: +noise Random -type TrueColor -depth $depth -compress none \
    -define tiff:rows-per-strip=64 "TIFF:$tmp/rgb$depth.tif"
done

for depth in 8 16; do
  f="$tmp/rgb$depth.tif"
  echo "== 6000 x 4000 RGB, $depth bits per sample, uncompressed ($(du -m "$f" | cut -f1) MB)"
  hyperfine -N --warmup 2 --runs 10 --prepare "rm -f $tmp/out.tif" "$@" \
    -n glidescale "$tool info $f" \
    -n tiff2rgba "tiff2rgba -c none $f $tmp/out.tif" \
    -n Pillow "$python -c \"from PIL import Image; Image.open('$f').load()\""
  peak=$(/usr/bin/time -f %M "$tool" info "$f" 2>&1 >/dev/null | tail -1)
  goal=$(( (6000 * 4000 * 3 * 11 / 10) / 1024 + 40 * 1024 ))
  echo "glidescale peak memory: $((peak / 1024)) MB (goal at most $((goal / 1024)) MB)"
done
