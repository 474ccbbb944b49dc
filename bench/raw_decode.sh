#!/usr/bin/env bash
# Whole-process load of a camera-sized raw file: the embedded preview (what the
# viewer shows first) and the full development (file::1), against LibRaw's own
# tools on the same file.
#
#   bench/raw_decode.sh [hyperfine options...]
#
# The corpus has no whole camera file with a full-size preview, so
# tests/data/raw/make_dng.py writes a 6000 x 4000 DNG: a 16-bit Bayer mosaic
# and a full-size JPEG preview. Times
#   preview:     glidescale-tool info FILE      against simple_dcraw -e FILE (the
#                preview copied out, not decoded: the floor of finding it)
#   development: glidescale-tool info FILE::1   against dcraw_emu -w -o 1 -Z - FILE
#                (camera white balance, sRGB, 8 bits: the same development),
#                and dcraw_emu -h (half size) for what a shown-small picture costs
# then each command's peak resident memory (GNU time).
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" raw_decode

in="$tmp/camera.dng"
"$python" "$root/tests/data/raw/make_dng.py" "$in" 1 6000 4000 6000 4000
"$tool" info "$in" >/dev/null
echo "== $(stat -c %s "$in") bytes, 6000 x 4000"
cd "$tmp"
hyperfine --warmup 2 --min-runs 10 --export-csv "$tmp/preview.csv" "$@" \
  -n glidescale "$tool info $in" \
  -n "simple_dcraw -e" "simple_dcraw -e $in"
gs_bench_report "$tmp/preview.csv" preview "simple_dcraw -e"
hyperfine --warmup 1 --min-runs 5 --export-csv "$tmp/develop.csv" "$@" \
  -n glidescale "$tool info $in::1" \
  -n dcraw_emu "dcraw_emu -w -o 1 -Z - $in" \
  -n "dcraw_emu -h" "dcraw_emu -h -w -o 1 -Z - $in"
gs_bench_report "$tmp/develop.csv" development dcraw_emu
echo "peak memory (MB):"
for c in "glidescale preview:$tool info $in" "glidescale develop:$tool info $in::1" \
  "dcraw_emu:dcraw_emu -w -o 1 -Z - $in"; do
  kb=$(/usr/bin/time -f %M ${c#*:} 2>&1 >/dev/null | tail -1)
  printf "%-20s %8d\n" "${c%%:*}" $((kb / 1024))
done
