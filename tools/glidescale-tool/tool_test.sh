#!/usr/bin/env bash
# Checks glidescale-tool's output and exit status.
#   tool_test.sh TOOL SOURCE_DIR
set -uo pipefail
tool=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

expect() {  # expect NAME WANTED_STATUS WANTED_STDOUT_LINES... -- ARGS...
  local name=$1 want=$2
  shift 2
  local lines=()
  while [ "$1" != "--" ]; do lines+=("$1"); shift; done
  shift
  "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: exit status $status, wanted $want"; cat "$tmp/err"; failures=$((failures + 1)); return
  fi
  for l in "${lines[@]}"; do
    if ! grep -qxF -- "$l" "$tmp/out"; then
      echo "FAIL $name: no line '$l' in:"; cat "$tmp/out"; failures=$((failures + 1)); return
    fi
  done
  echo "ok   $name"
}

corpus="$src/fuzz/corpus/bmp"
expect "24-bit BMP" 0 "type=Windows Bitmap" "width=3" "height=2" "pixelformat=ie24RGB" \
  "alpha=no" "aborted=no" -- info "$corpus/rgb24.bmp"
expect "32-bit BMP with alpha" 0 "width=2" "height=2" "alpha=yes" -- info "$corpus/rgba32-v5.bmp"
expect "black and white BMP" 0 "pixelformat=ie1g" -- info "$corpus/pal1.bmp"
printf 'just some words\n' >"$tmp/notes.txt"
expect "text file" 1 "aborted=yes" -- info "$tmp/notes.txt"
grep -q "no reader for this file type" "$tmp/err" || { echo "FAIL text file: reason"; failures=$((failures + 1)); }
printf 'BMnot really' >"$tmp/short.bmp"
expect "damaged BMP" 1 "type=Windows Bitmap" "aborted=yes" -- info "$tmp/short.bmp"
expect "missing file" 1 -- info "$tmp/missing.bmp"
grep -q "No such file or directory" "$tmp/err" || { echo "FAIL missing file: reason"; failures=$((failures + 1)); }
# --- stored pixels, and --view as the window shows them ---------------------------
expect "info --view" 0 "width=3" "height=2" -- info "$corpus/rgb24.bmp" --view
expect "info with an unknown option" 2 -- info "$corpus/rgb24.bmp" --bogus
expect "decode with an unknown option" 2 -- decode "$corpus/rgb24.bmp" "$tmp/x.pam" --bogus
# A 4 x 2 JPEG whose EXIF orientation 6 asks for a quarter turn clockwise,
# written by Debian's Pillow.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if "$py" -c "
import sys
from PIL import Image
exif = Image.Exif()
exif[0x0112] = 6
Image.new('RGB', (4, 2), (200, 30, 30)).save(sys.argv[1], exif=exif)
" "$tmp/turned.jpg" 2>/dev/null; then
  expect "info keeps the stored orientation" 0 "width=4" "height=2" -- info "$tmp/turned.jpg"
  expect "info --view turns the picture upright" 0 "width=2" "height=4" -- \
    info "$tmp/turned.jpg" --view
else
  echo "skip orientation: no Pillow"
fi
# --- decode ---------------------------------------------------------------------
hex() {  # hex HEXBYTES...: the bytes, written as they stand
  local b
  for b in "$@"; do printf "\\x$b"; done
}
le() {  # le VALUE BYTES: VALUE as little-endian bytes
  local v=$1 n=$2
  for ((; n > 0; n--, v >>= 8)); do printf "\\$(printf %03o $((v & 255)))"; done
}
# bmp OUT WIDTH HEIGHT BITS COMPRESSION "PALETTE AND MASK HEX" "PIXEL HEX": a
# BMP with a 40-byte information header; what follows the header (colour
# table or bit-field masks) and the stored rows are given as hex bytes.
bmp() {
  local out=$1 w=$2 h=$3 bits=$4 comp=$5 extra=($6) pixels=($7)
  local offset=$((14 + 40 + ${#extra[@]}))
  {
    printf BM; le $((offset + ${#pixels[@]})) 4; le 0 4; le $offset 4
    le 40 4; le "$w" 4; le $((h & 0xFFFFFFFF)) 4; le 1 2; le "$bits" 2; le "$comp" 4
    le ${#pixels[@]} 4; le 2835 4; le 2835 4; le 0 4; le 0 4
    hex "${extra[@]}" "${pixels[@]}"
  } >"$out"
}
# pam OUT WIDTH HEIGHT TUPLTYPE "PIXEL HEX": the PAM decode should write.
pam() {
  local depth=3
  [ "$4" = RGB_ALPHA ] && depth=4
  { printf 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n' "$2" "$3" $depth "$4"
    hex $5; } >"$1"
}
decodes() {  # decodes NAME BMP EXPECTED_PAM: decode succeeds and writes exactly that
  local name=$1
  rm -f "$tmp/out.pam"
  if ! "$tool" decode "$2" "$tmp/out.pam" 2>"$tmp/err"; then
    echo "FAIL decode $name: exit status $?"; cat "$tmp/err"; failures=$((failures + 1)); return
  fi
  if ! cmp -s "$tmp/out.pam" "$3"; then
    echo "FAIL decode $name: output differs"; od -An -tx1 "$tmp/out.pam" | head -8
    failures=$((failures + 1)); return
  fi
  echo "ok   decode $name"
}
decodes_damaged() {  # decodes_damaged NAME BMP EXPECTED_PAM REASON: status 1, the reason, and what was read
  local name=$1
  rm -f "$tmp/out.pam"
  "$tool" decode "$2" "$tmp/out.pam" 2>"$tmp/err"
  local status=$?
  if [ "$status" -ne 1 ] || ! grep -q "$4" "$tmp/err"; then
    echo "FAIL decode $name: exit status $status"; cat "$tmp/err"; failures=$((failures + 1)); return
  fi
  if ! cmp -s "$tmp/out.pam" "$3"; then
    echo "FAIL decode $name: output differs"; failures=$((failures + 1)); return
  fi
  echo "ok   decode $name"
}

pal4="00 00 00 00  00 00 ff 00  00 ff 00 00  ff 00 00 00"  # black, red, green, blue
bmp "$tmp/d1.bmp" 3 1 1 0 "00 00 00 00 ff ff ff 00" "a0 00 00 00"
pam "$tmp/d1.pam" 3 1 RGB "ff ff ff 00 00 00 ff ff ff"
decodes "1 bit, black and white" "$tmp/d1.bmp" "$tmp/d1.pam"
bmp "$tmp/d1c.bmp" 3 2 1 0 "00 00 ff 00 ff 00 00 00" "a0 00 00 00 40 00 00 00"
pam "$tmp/d1c.pam" 3 2 RGB "ff 00 00 00 00 ff ff 00 00  00 00 ff ff 00 00 00 00 ff"
decodes "1 bit, two colours, bottom-up" "$tmp/d1c.bmp" "$tmp/d1c.pam"
bmp "$tmp/d4.bmp" 5 1 4 0 "$pal4" "12 30 10 00"
pam "$tmp/d4.pam" 5 1 RGB "ff 00 00 00 ff 00 00 00 ff 00 00 00 ff 00 00"
decodes "4 bits" "$tmp/d4.bmp" "$tmp/d4.pam"
bmp "$tmp/d4r.bmp" 4 1 4 2 "$pal4" "04 12 00 00 00 01"
pam "$tmp/d4r.pam" 4 1 RGB "ff 00 00 00 ff 00 ff 00 00 00 ff 00"
decodes "4 bits, RLE" "$tmp/d4r.bmp" "$tmp/d4r.pam"
bmp "$tmp/d8.bmp" 3 1 8 0 "$pal4" "03 00 01 00"
pam "$tmp/d8.pam" 3 1 RGB "00 00 ff 00 00 00 ff 00 00"
decodes "8 bits" "$tmp/d8.bmp" "$tmp/d8.pam"
bmp "$tmp/d8r.bmp" 3 1 8 1 "$pal4" "02 01 01 02 00 00 00 01"
pam "$tmp/d8r.pam" 3 1 RGB "ff 00 00 ff 00 00 00 ff 00"
decodes "8 bits, RLE" "$tmp/d8r.bmp" "$tmp/d8r.pam"
bmp "$tmp/d16.bmp" 2 1 16 0 "" "00 7c 1f 00"
pam "$tmp/d16.pam" 2 1 RGB "f8 00 00 00 00 f8"
decodes "16 bits, 5-5-5" "$tmp/d16.bmp" "$tmp/d16.pam"
bmp "$tmp/d16f.bmp" 2 1 16 3 "00 f8 00 00 e0 07 00 00 1f 00 00 00" "e0 07 1f 00"
pam "$tmp/d16f.pam" 2 1 RGB "00 fc 00 00 00 f8"
decodes "16 bits, 5-6-5 bit fields" "$tmp/d16f.bmp" "$tmp/d16f.pam"
bmp "$tmp/d24.bmp" 1 2 24 0 "" "01 02 03 00 04 05 06 00"
pam "$tmp/d24.pam" 1 2 RGB "06 05 04 03 02 01"
decodes "24 bits, bottom-up" "$tmp/d24.bmp" "$tmp/d24.pam"
bmp "$tmp/d24t.bmp" 1 -2 24 0 "" "01 02 03 00 04 05 06 00"
pam "$tmp/d24t.pam" 1 2 RGB "03 02 01 06 05 04"
decodes "24 bits, top-down" "$tmp/d24t.bmp" "$tmp/d24t.pam"
bmp "$tmp/d32a.bmp" 2 1 32 0 "" "0a 14 1e 80 28 32 3c 40"
pam "$tmp/d32a.pam" 2 1 RGB_ALPHA "1e 14 0a 80 3c 32 28 40"
decodes "32 bits with alpha" "$tmp/d32a.bmp" "$tmp/d32a.pam"
# Wide enough for the converter's four-pixel steps.
px="" want=""
for x in 0 1 2 3 4 5 6 7 8; do
  px+=" $(printf '%02x %02x %02x %02x' $x $((x + 16)) $((x + 32)) $((x + 48)))"
  want+=" $(printf '%02x %02x %02x %02x' $((x + 32)) $((x + 16)) $x $((x + 48)))"
done
bmp "$tmp/d32w.bmp" 9 1 32 0 "" "$px"
pam "$tmp/d32w.pam" 9 1 RGB_ALPHA "$want"
decodes "32 bits with alpha, nine pixels" "$tmp/d32w.bmp" "$tmp/d32w.pam"
bmp "$tmp/d32o.bmp" 2 1 32 0 "" "0a 14 1e ff 28 32 3c ff"
pam "$tmp/d32o.pam" 2 1 RGB "1e 14 0a 3c 32 28"
decodes "32 bits, all opaque" "$tmp/d32o.bmp" "$tmp/d32o.pam"
bmp "$tmp/dcut.bmp" 2 2 24 0 "" "01 02 03 04 05 06 00 00 07"
pam "$tmp/dcut.pam" 2 2 RGB "00 00 07 00 00 00 03 02 01 06 05 04"
decodes_damaged "truncated rows keep what the file holds" "$tmp/dcut.bmp" "$tmp/dcut.pam" "the file is truncated"
# info describes what the window shows, also when the file is damaged.
expect "info on a damaged BMP describes the part read" 1 "width=2" "height=2" "aborted=yes" -- info "$tmp/dcut.bmp"

# A picture of many bands, odd width (row padding) and random pixels, against
# netpbm's reading of the same file.
if command -v bmptopnm >/dev/null; then
  w=701 h=1500
  { printf BM; le $((54 + 2104 * h)) 4; le 0 4; le 54 4
    le 40 4; le $w 4; le $h 4; le 1 2; le 24 2; le 0 4; le $((2104 * h)) 4
    le 2835 4; le 2835 4; le 0 4; le 0 4
    head -c $((2104 * h)) /dev/urandom; } >"$tmp/big.bmp"
  if "$tool" decode "$tmp/big.bmp" "$tmp/big.pam" && bmptopnm "$tmp/big.bmp" >"$tmp/big.ppm" 2>/dev/null &&
    cmp -s <(tail -c $((w * h * 3)) "$tmp/big.pam") <(tail -c $((w * h * 3)) "$tmp/big.ppm"); then
    echo "ok   decode large picture like netpbm"
  else
    echo "FAIL decode large picture like netpbm"; failures=$((failures + 1))
  fi
fi

fails_without_output() {  # NAME STATUS REASON ARGS...: no output file, the reason on stderr
  local name=$1 want=$2 reason=$3
  shift 3
  rm -f "$tmp/out.pam"
  "$tool" "$@" >/dev/null 2>"$tmp/err"
  local status=$?
  if [ "$status" -ne "$want" ] || [ -e "$tmp/out.pam" ] || ! grep -qF -- "$reason" "$tmp/err"; then
    echo "FAIL decode $name: status $status, output $([ -e "$tmp/out.pam" ] && echo written || echo none)"
    cat "$tmp/err"; failures=$((failures + 1)); return
  fi
  echo "ok   decode $name"
}
fails_without_output "text file" 1 "no reader for this file type" decode "$tmp/notes.txt" "$tmp/out.pam"
fails_without_output "damaged header" 1 "the BMP file header is truncated" decode "$tmp/short.bmp" "$tmp/out.pam"
fails_without_output "missing file" 1 "No such file or directory" decode "$tmp/missing.bmp" "$tmp/out.pam"
bmp "$tmp/empty.bmp" 0 3 24 0 "" ""
fails_without_output "empty picture" 1 "the picture is empty" decode "$tmp/empty.bmp" "$tmp/out.pam"
fails_without_output "output cannot be created" 1 "cannot create file" decode "$tmp/d24.bmp" \
  "$tmp/no/such/folder/out.pam"
fails_without_output "one argument" 2 "usage" decode "$tmp/d24.bmp"

expect "no command" 2 --
expect "unknown command" 2 -- frobnicate x
expect "missing argument" 2 -- info
# --- render ---------------------------------------------------------------------
# A 4 x 2 picture whose every pixel has its own colour: P(x, y) = (10 + 60x,
# 20 + 100y, 200 - 40x), written as a bottom-up 24-bit BMP.
pixel_hex() {  # pixel_hex X Y: red, green, blue as \x escapes
  printf '\\x%02x\\x%02x\\x%02x' $((10 + 60 * $1)) $((20 + 100 * $2)) $((200 - 40 * $1))
}
bmp_body=""
for y in 1 0; do
  for x in 0 1 2 3; do
    rgb=$(pixel_hex "$x" "$y")
    bmp_body+="${rgb:8:4}${rgb:4:4}${rgb:0:4}"  # stored blue, green, red
  done
done
{
  printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x04\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00'
  printf '\x00\x00\x00\x00\x18\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '%b' "$bmp_body"
} >"$tmp/four.bmp"

# expected_ppm OUT W H OX OY S [BG]: the picture drawn S times enlarged with
# its top-left corner at (OX, OY) on a W x H background (default RGB 240, 240, 240).
expected_ppm() {
  local out=$1 w=$2 h=$3 ox=$4 oy=$5 s=$6 bg=${7:-'\xf0\xf0\xf0'} body="" x y
  for ((y = 0; y < h; y++)); do
    for ((x = 0; x < w; x++)); do
      if ((x >= ox && y >= oy && x < ox + 4 * s && y < oy + 2 * s)); then
        body+=$(pixel_hex $(((x - ox) / s)) $(((y - oy) / s)))
      else
        body+=$bg
      fi
    done
  done
  { printf 'P6\n%d %d\n255\n' "$w" "$h"; printf '%b' "$body"; } >"$out"
}

render() {  # render NAME WANTED_STATUS EXPECTED_PPM -- ARGS...
  local name=$1 want=$2 wanted=$3
  shift 4
  "$tool" render "$@" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: exit status $status, wanted $want"; cat "$tmp/err"; failures=$((failures + 1)); return
  fi
  if [ -n "$wanted" ] && ! cmp -s "$wanted" "$tmp/r.ppm"; then
    echo "FAIL $name: the picture differs from $(basename "$wanted")"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

expected_ppm "$tmp/zoom.ppm" 30 20 9 7 3
render "render at a zoom" 0 "$tmp/zoom.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 30x20 --zoom 300
expected_ppm "$tmp/fit.ppm" 60 40 0 5 15
render "render fit" 0 "$tmp/fit.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 60x40 --fit fit
expected_ppm "$tmp/width.ppm" 40 30 0 5 10
render "render fit to width" 0 "$tmp/width.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 40x30 --fit=width
expected_ppm "$tmp/height.ppm" 60 10 20 0 5
render "render fit to height" 0 "$tmp/height.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 60x10 --fit height
# Auto-fit shrinks only: a picture that fits stays at 100 %.
expected_ppm "$tmp/auto.ppm" 10 6 3 2 1 '\x01\x02\xfe'
render "render auto-fit, background" 0 "$tmp/auto.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 10x6 --fit auto --background 0102fe
# 80 x 40 in a 50 x 40 control: both bars take their 17 pixels.
expected_ppm "$tmp/bars.ppm" 33 23 0 0 20
render "render with scroll bars" 0 "$tmp/bars.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 50x40 --zoom 2000 --origin 0,0
# The origin snaps to whole picture pixels: 17 lies in row 0; column 3 is the
# last, and the one-pixel overscroll beyond it shows the background.
expected_ppm "$tmp/origin.ppm" 33 23 -60 0 20
render "render scrolled" 0 "$tmp/origin.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 50x40 --zoom 2000 --origin 60,17
# No reader ran, or it read nothing: nothing to show, nothing written.
for f in notes.txt short.bmp missing.bmp empty.bmp; do
  rm -f "$tmp/r.ppm"
  render "render $f" 1 "" -- "$tmp/$f" "$tmp/r.ppm" --size 10x10
  [ -e "$tmp/r.ppm" ] && { echo "FAIL render $f: wrote a picture"; failures=$((failures + 1)); }
done
grep -q "the picture is empty" "$tmp/err" || { echo "FAIL render empty.bmp: reason"; failures=$((failures + 1)); }
rm -f "$tmp/r.ppm"
render "render missing.bmp" 1 "" -- "$tmp/missing.bmp" "$tmp/r.ppm" --size 10x10
grep -q "No such file or directory" "$tmp/err" || { echo "FAIL render missing.bmp: reason"; failures=$((failures + 1)); }
# The BMP reader runs and fails: what it left is drawn all the same.
render "render a damaged BMP" 1 "" -- "$tmp/dcut.bmp" "$tmp/r.ppm" --size 10x6
[ "$(head -c 9 "$tmp/r.ppm" | tr '\n' ' ')" = "P6 10 6 2" ] ||
  { echo "FAIL render a damaged BMP: no picture written"; failures=$((failures + 1)); }
for bad in "--size 10x10" "$tmp/four.bmp $tmp/r.ppm" "$tmp/four.bmp $tmp/r.ppm --size 0x10" \
  "$tmp/four.bmp $tmp/r.ppm --size 10x10 --zoom 0" "$tmp/four.bmp $tmp/r.ppm --size 10x10 --fit most" \
  "$tmp/four.bmp $tmp/r.ppm --size 10x10 --zoom 200 --fit fit" "$tmp/four.bmp $tmp/r.ppm --size 10x10 --origin 5" \
  "$tmp/four.bmp $tmp/r.ppm --size 10x10 --background red" "$tmp/four.bmp $tmp/r.ppm --size 10x10 --tilt 3"; do
  # shellcheck disable=SC2086
  render "render usage: $bad" 2 "" -- $bad
done
# --filter: from 100 % up the window's default draws exact pixels, as none
# does; below 100 % it smooths, which nearest pixels do not.
render "render --filter none" 0 "$tmp/zoom.ppm" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 30x20 --zoom 300 --filter none
render "render --filter bilinear enlarged" 0 "" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 30x20 --zoom 300 --filter bilinear
cmp -s "$tmp/zoom.ppm" "$tmp/r.ppm" && { echo "FAIL render --filter bilinear: exact pixels"; failures=$((failures + 1)); }
render "render smaller, nearest" 0 "" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 30x20 --zoom 50 --filter none
cp "$tmp/r.ppm" "$tmp/nearest.ppm"
render "render smaller, default" 0 "" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 30x20 --zoom 50
cmp -s "$tmp/nearest.ppm" "$tmp/r.ppm" && { echo "FAIL render smaller: not smoothed"; failures=$((failures + 1)); }
render "render usage: --filter sharp" 2 "" -- "$tmp/four.bmp" "$tmp/r.ppm" --size 10x10 --filter sharp
echo "$failures failed"
[ "$failures" -eq 0 ]
