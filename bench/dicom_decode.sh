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

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$tmp" <<'PY'
import os, struct, sys
out = sys.argv[1]
from dicom_writer import write as write_dicom
write = lambda name, *rest: write_dicom(out, name, 4000, 6000, *rest)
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
