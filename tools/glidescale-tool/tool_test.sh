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
# No reader ran: nothing to show, nothing written.
for f in notes.txt missing.bmp; do
  rm -f "$tmp/r.ppm"
  render "render $f" 1 "" -- "$tmp/$f" "$tmp/r.ppm" --size 10x10
  [ -e "$tmp/r.ppm" ] && { echo "FAIL render $f: wrote a picture"; failures=$((failures + 1)); }
done
grep -q "No such file or directory" "$tmp/err" || { echo "FAIL render missing.bmp: reason"; failures=$((failures + 1)); }
# The BMP reader runs and fails: what it left is drawn all the same.
render "render a damaged BMP" 1 "" -- "$tmp/short.bmp" "$tmp/r.ppm" --size 10x6
[ "$(head -c 9 "$tmp/r.ppm" | tr '\n' ' ')" = "P6 10 6 2" ] ||
  { echo "FAIL render a damaged BMP: no picture written"; failures=$((failures + 1)); }
for bad in "--size 10x10" "$tmp/four.bmp $tmp/r.ppm" "$tmp/four.bmp $tmp/r.ppm --size 0x10" \
  "$tmp/four.bmp $tmp/r.ppm --size 10x10 --zoom 0" "$tmp/four.bmp $tmp/r.ppm --size 10x10 --fit most" \
  "$tmp/four.bmp $tmp/r.ppm --size 10x10 --zoom 200 --fit fit" "$tmp/four.bmp $tmp/r.ppm --size 10x10 --origin 5" \
  "$tmp/four.bmp $tmp/r.ppm --size 10x10 --background red" "$tmp/four.bmp $tmp/r.ppm --size 10x10 --tilt 3"; do
  # shellcheck disable=SC2086
  render "render usage: $bad" 2 "" -- $bad
done
echo "$failures failed"
[ "$failures" -eq 0 ]
