#!/usr/bin/env bash
# Whole-process decode of large DICOM files: glidescale-tool info (which reads
# the elements, the frame and windows it) against dcmtk's dcm2pnm, in one
# hyperfine run per file.
#
#   bench/dicom_decode.sh [hyperfine options...]
#
# Builds glidescale-tool in build/release and writes two 6000 x 4000 pictures,
# explicit little-endian and uncompressed, in a temporary folder (in /dev/shm
# when it is there): 8-bit RGB, and 16-bit gray (12 bits stored) without a
# window, so that both programs compute it from the pixels.
#   glidescale         glidescale-tool info FILE
#   dcm2pnm            dcm2pnm +Wm FILE OUT   (min-max window, 8-bit PGM/PPM)
#   dcm2pnm no output  dcm2pnm +Wm -o FILE    (decodes and windows, writes nothing)
# Goal: glidescale faster than each. Extra arguments go to hyperfine.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" dicom_decode

/usr/bin/python3 - "$tmp" <<'PY'
import os, struct, sys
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
    ds += us(0x10, 4000) + us(0x11, 6000) + us(0x100, bits) + us(0x101, stored) + us(0x102, stored - 1) + us(0x103, 0)
    ds += el(0x7fe0, 0x10, 'OW' if bits > 8 else 'OB', pixels)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b'\0' * 128 + b'DICM' + el(2, 0, 'UL', struct.pack('<I', len(meta))) + meta + ds)
noise = os.urandom(6000 * 4000 * 3)
write('rgb8.dcm', 3, 8, 8, 'RGB', noise)
# 12 bits stored in 16: the random words masked to the stored range.
words = bytes(b if i % 2 == 0 else b & 0x0F for i, b in enumerate(noise[:6000 * 4000 * 2]))
write('gray16.dcm', 1, 16, 12, 'MONOCHROME2', words)
PY

for name in rgb8 gray16; do
  in="$tmp/$name.dcm"
  "$tool" info "$in" | grep -q '^aborted=no' || { echo "dicom_decode: cannot read $name.dcm" >&2; exit 1; }
  echo "== $name.dcm: $(stat -c %s "$in") bytes"
  hyperfine --warmup 2 --min-runs 10 --prepare "rm -f $tmp/out" --export-csv "$tmp/$name.csv" "$@" \
    -n glidescale "$tool info $in" \
    -n dcm2pnm "dcm2pnm +Wm $in $tmp/out" \
    -n "dcm2pnm no output" "dcm2pnm +Wm -o $in"
  gs_bench_report "$tmp/$name.csv" "$name"
done
