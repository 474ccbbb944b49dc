#!/usr/bin/env bash
# Whole-process decode of large QOI files: glidescale-tool decode (writing
# PAM) against qoiconv, the format's reference tool, which writes only PNG or
# QOI: it is timed writing QOI again, its cheapest output. Pillow has no QOI
# reader in Debian's version, so it is left out.
#
#   bench/qoi_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and makes, in a temporary folder (in
# /dev/shm when it is there), two 6000 x 4000 pictures from one fractal
# plasma, which encodes like a photograph: rgb (three channels) and rgba (four,
# with a gradient in the alpha). Per picture one hyperfine run times
#   glidescale   glidescale-tool decode FILE OUT.pam
#   qoiconv      qoiconv FILE OUT.qoi
# and prints each mean time as a multiple of glidescale's. Goal: glidescale
# faster than qoiconv. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" qoi_decode

"$magick" -seed 7 -size 6000x4000 plasma:fractal "$tmp/plasma.png"
qoiconv "$tmp/plasma.png" "$tmp/rgb.qoi"
"$magick" "$tmp/plasma.png" \( -size 4000x6000 gradient: -rotate 90 \) -alpha off \
  -compose CopyOpacity -composite PNG32:"$tmp/plasma_a.png"
qoiconv "$tmp/plasma_a.png" "$tmp/rgba.qoi"
rm -f "$tmp/plasma.png" "$tmp/plasma_a.png"

for name in rgb rgba; do
  in="$tmp/$name.qoi"
  echo "== $name: $(stat -c %s "$in") bytes; $("$tool" info "$in" | tr '\n' ' ')"
  hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool decode $in $tmp/out.pam" \
    -n qoiconv "qoiconv $in $tmp/out.qoi"
  gs_bench_report "$tmp/$name.csv" "$name"
done
