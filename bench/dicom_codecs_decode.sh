#!/usr/bin/env bash
# Whole-process decode of compressed DICOM frames and standalone 12-bit and
# lossless JPEG files: glidescale-tool info against dcmtk's decoders and
# Pillow, one hyperfine run per file.
#
#   bench/dicom_codecs_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and writes, in a temporary folder (in
# /dev/shm when it is there), a 2048 x 2048 CT-like picture of 12 bits stored
# in 16 (smooth rings with noise), then compresses it with dcmtk's encoders:
# JPEG-LS lossless (dcmcjpls), 12-bit extended JPEG (dcmcjpeg +ee) and lossless
# JPEG (dcmcjpeg +el), and a
# 2048 x 2048 RGB picture as 8-bit baseline JPEG (dcmcjpeg). The JPEG
# streams of the 12-bit and lossless DICOM files are also written as .jpg.
#   glidescale   glidescale-tool info FILE
#   dcmdjpls     dcmdjpls FILE OUT        (JPEG-LS to uncompressed DICOM)
#   dcmj2pnm     dcmj2pnm +Wm FILE OUT    (decodes and windows to PGM/PPM)
#   dcmdjpeg     dcmdjpeg FILE OUT        (JPEG to uncompressed DICOM)
#   Pillow       Image.open(FILE).load()  (standalone JPEG: Pillow's libjpeg
#                                          reads 8 bits only, so it fails
#                                          fast where it cannot read the file)
# Goal: glidescale faster than each dcmtk decoder. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" dicom_codecs_decode

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" "$python" - "$tmp" <<'PY'
import math, os, random, struct, sys
out = sys.argv[1]
from dicom_writer import write as write_dicom
write = lambda name, *rest: write_dicom(out, name, 2048, 2048, *rest)
random.seed(7)
noise = [random.randint(0, 63) for _ in range(4096)]
row = []
gray = bytearray()
for y in range(2048):
    for x in range(2048):
        r = math.hypot(x - 1024, y - 1024)
        v = int(2000 + 1500 * math.cos(r / 40)) + noise[(x * 7 + y * 13) % 4096]
        gray += struct.pack('<H', max(0, min(4095, v)))
write('ct12.dcm', 1, 16, 12, 'MONOCHROME2', bytes(gray))
rgb = bytearray()
for y in range(2048):
    for x in range(2048):
        rgb += bytes(((x * 255) // 2047, (y * 255) // 2047, noise[(x + y * 3) % 4096] * 4))
write('rgb8.dcm', 3, 8, 8, 'RGB', bytes(rgb))
PY
dcmcjpls "$tmp/ct12.dcm" "$tmp/ct12_jls.dcm"
dcmcjpeg +ee "$tmp/ct12.dcm" "$tmp/ct12_jpeg12.dcm"
dcmcjpeg +el "$tmp/ct12.dcm" "$tmp/ct12_lossless.dcm"
dcmcjpeg +eb "$tmp/rgb8.dcm" "$tmp/rgb8_jpeg.dcm"
"$python" - "$tmp" <<'PY'
import os, sys
d = sys.argv[1]
for src, dst in (("ct12_jpeg12.dcm", "ct12.jpg"), ("ct12_lossless.dcm", "ct12_lossless.jpg")):
    data = open(os.path.join(d, src), "rb").read()
    open(os.path.join(d, dst), "wb").write(data[data.index(b"\xff\xd8\xff"):data.rindex(b"\xff\xd9") + 2])
PY

pillow="from PIL import Image; import sys; Image.open(sys.argv[1]).load()"
run() {
  local name=$1
  shift
  local in="$tmp/$name"
  "$tool" info "$in" | grep -q '^aborted=no' || { echo "dicom_codecs_decode: cannot read $name" >&2; exit 1; }
  echo "== $name: $(stat -c %s "$in") bytes, 2048 x 2048"
  hyperfine --warmup 2 --min-runs 10 -i --prepare "rm -f $tmp/out" --export-csv "$tmp/$name.csv" \
    -n glidescale "$tool info $in" "$@"
  gs_bench_report "$tmp/$name.csv" "$name"
}
run ct12_jls.dcm -n dcmdjpls "dcmdjpls $tmp/ct12_jls.dcm $tmp/out" \
  -n "dcm2pnm after dcmdjpls" "sh -c 'dcmdjpls $tmp/ct12_jls.dcm $tmp/out.dcm && dcm2pnm +Wm $tmp/out.dcm $tmp/out'"
run ct12_jpeg12.dcm -n dcmj2pnm "dcmj2pnm +Wm $tmp/ct12_jpeg12.dcm $tmp/out" \
  -n dcmdjpeg "dcmdjpeg $tmp/ct12_jpeg12.dcm $tmp/out"
run ct12_lossless.dcm -n dcmj2pnm "dcmj2pnm +Wm $tmp/ct12_lossless.dcm $tmp/out" \
  -n dcmdjpeg "dcmdjpeg $tmp/ct12_lossless.dcm $tmp/out"
run rgb8_jpeg.dcm -n dcmj2pnm "dcmj2pnm $tmp/rgb8_jpeg.dcm $tmp/out" \
  -n dcmdjpeg "dcmdjpeg $tmp/rgb8_jpeg.dcm $tmp/out"
run ct12.jpg -n "Pillow (refuses 12 bits)" "$python -c '$pillow' $tmp/ct12.jpg"
run ct12_lossless.jpg -n "Pillow (refuses lossless)" "$python -c '$pillow' $tmp/ct12_lossless.jpg"
