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

"$python" - "$tmp" <<'PY'
import math, os, random, struct, sys
out = sys.argv[1]
def el(g, e, vr, val):
    if len(val) % 2: val += b'\0' if vr in ('UI', 'OB') else b' '
    if vr in ('OB', 'OW'): return struct.pack('<HH2sHI', g, e, vr.encode(), 0, len(val)) + val
    return struct.pack('<HH2sH', g, e, vr.encode(), len(val)) + val
def write(name, spp, bits, stored, photometric, pixels):
    meta = el(2, 0x10, 'UI', b'1.2.840.10008.1.2.1') + el(2, 2, 'UI', b'1.2.840.10008.5.1.4.1.1.7') + el(2, 3, 'UI', b'1.2.3')
    us = lambda e, v: el(0x28, e, 'US', struct.pack('<H', v))
    ds = el(8, 0x16, 'UI', b'1.2.840.10008.5.1.4.1.1.7') + el(8, 0x18, 'UI', b'1.2.3') + el(8, 0x60, 'CS', b'OT')
    ds += us(2, spp) + el(0x28, 4, 'CS', photometric.encode()) + (us(6, 0) if spp > 1 else b'')
    ds += us(0x10, 2048) + us(0x11, 2048) + us(0x100, bits) + us(0x101, stored) + us(0x102, stored - 1) + us(0x103, 0)
    ds += el(0x7fe0, 0x10, 'OW' if bits > 8 else 'OB', pixels)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b'\0' * 128 + b'DICM' + el(2, 0, 'UL', struct.pack('<I', len(meta))) + meta + ds)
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
