#!/usr/bin/env bash
# Whole-process decode of large HEIC and AVIF files: glidescale-tool decode
# (writing PAM) against heif-convert writing y4m (the same library) and, for
# AVIF, avifdec -j all writing y4m. Debian's Pillow reads neither format.
#
#   bench/heif_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and makes, in a temporary folder (in
# /dev/shm when it is there), 6000 x 4000 pictures from one fractal plasma,
# which encodes like a photograph: heic (x265 through heif-enc, quality 80, 8
# bits, as phones write them), avif (avifenc, quantizer 20 to 30, 8 bits) and avif10
# (the same in 10 bits).
# Per picture one hyperfine run times
#   glidescale     glidescale-tool decode FILE OUT.pam
#   heif-convert   heif-convert FILE OUT.y4m
#   avifdec        avifdec -j all FILE OUT.y4m   (AVIF only)
# and prints each mean time as a multiple of glidescale's. Goal: glidescale
# faster than each. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" heif_decode

"$magick" -seed 7 -size 6000x4000 plasma:fractal -depth 8 PNG24:"$tmp/plasma.png"
"$magick" "$tmp/plasma.png" -depth 16 PNG48:"$tmp/plasma16.png"
heif-enc -q 80 "$tmp/plasma.png" -o "$tmp/heic.heic" >/dev/null
avifenc --min 20 --max 30 -s 8 -j all "$tmp/plasma.png" "$tmp/avif.avif" >/dev/null
avifenc --min 20 --max 30 -s 8 -j all -d 10 "$tmp/plasma16.png" "$tmp/avif10.avif" >/dev/null
rm -f "$tmp/plasma.png" "$tmp/plasma16.png"

for f in heic.heic avif.avif avif10.avif; do
  name=${f%%.*}
  in="$tmp/$f"
  echo "== $name: $(stat -c %s "$in") bytes; $("$tool" info "$in" | tr '\n' ' ')"
  peers=(-n heif-convert "heif-convert $in $tmp/out.y4m")
  [ "${f##*.}" = avif ] && peers+=(-n avifdec "avifdec -j all $in $tmp/out.y4m")
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool decode $in $tmp/out.pam" "${peers[@]}"
  gs_bench_report "$tmp/$name.csv" "$name"
done
