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
echo "$failures failed"
[ "$failures" -eq 0 ]
