#!/usr/bin/env bash
# Whole-process decode of large BMP files: glidescale-tool decode against
# ImageMagick and netpbm writing the same picture, and against cp of a file of
# the output's size, which is the floor (reading and writing that many bytes).
#
#   bench/bmp_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release, generates two pictures in a
# temporary folder (in /dev/shm when it is there, so that the disk stays out of
# the measurement): a 6000 x 4000 24-bit BMP and a 4000 x 4000 8-bit palette
# BMP. Per picture, one hyperfine run times four commands:
#   glidescale   glidescale-tool decode FILE OUT.pam   (PAM, RGB)
#   ImageMagick  convert FILE pam:OUT                  (PAM, RGB)
#   netpbm       bmptopnm FILE > OUT                   (PPM: the same pixels)
#   cp           cp FLOOR OUT, FLOOR a file of glidescale's output size
# Each output is removed before every run (--prepare), so no command pays for
# truncating the previous one. At the end it prints each command's mean time as
# a multiple of the cp floor and of glidescale. Goal: glidescale faster than
# both others and within 1.5 x the floor. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" bmp_decode

# Random noise, so that no decoder gains from uniform data. The 8-bit file is
# written here (uncompressed, random palette and indices): ImageMagick would
# choose RLE for it.
le() {  # le VALUE BYTES: VALUE as little-endian bytes
  local v=$1 n=$2
  for ((; n > 0; n--, v >>= 8)); do printf "\\$(printf %03o $((v & 255)))"; done
}
"$magick" -size 6000x4000 xc: +noise Random -type TrueColor BMP3:"$tmp/rgb24.bmp"
{
  w=4000 h=4000 offset=$((14 + 40 + 1024))
  printf BM; le $((offset + w * h)) 4; le 0 4; le $offset 4
  le 40 4; le $w 4; le $h 4; le 1 2; le 8 2; le 0 4; le $((w * h)) 4
  le 2835 4; le 2835 4; le 256 4; le 0 4
  head -c $((1024 + w * h)) /dev/urandom
} >"$tmp/pal8.bmp"
for f in rgb24:24 pal8:8; do
  bits=$(od -An -tu2 -j28 -N2 "$tmp/${f%%:*}.bmp" | tr -d ' ')
  [ "$bits" = "${f##*:}" ] || { echo "bmp_decode: ${f%%:*}.bmp has $bits bits per pixel" >&2; exit 1; }
done

for name in rgb24 pal8; do
  in="$tmp/$name.bmp"
  "$tool" decode "$in" "$tmp/$name.floor"
  echo "== $name: $(stat -c %s "$in") bytes in, $(stat -c %s "$tmp/$name.floor") bytes out"
  hyperfine --warmup 3 --min-runs 15 --prepare "rm -f $tmp/out" --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool decode $in $tmp/out" \
    -n ImageMagick "$magick $in pam:$tmp/out" \
    -n netpbm "bmptopnm $in > $tmp/out" \
    -n cp "cp $tmp/$name.floor $tmp/out"
  gs_bench_report "$tmp/$name.csv" "$name" cp
done
