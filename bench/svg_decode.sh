#!/usr/bin/env bash
# Whole-process render of an SVG document at its size: glidescale-tool info
# against rsvg-convert (the same library writing a PNG, so it pays for the
# PNG encoder too) and ImageMagick.
#
#   bench/svg_decode.sh [hyperfine options...]
#
# Writes a 2400 x 1600 document of 4000 filled and stroked curves with
# gradients and transparency (fixed seed), and times
#   glidescale    glidescale-tool info FILE
#   rsvg-convert  rsvg-convert -o OUT.png FILE
#   ImageMagick   convert FILE null:
# then each command's peak resident memory (GNU time).
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" svg_decode

in="$tmp/drawing.svg"
"$python" - "$in" <<'PY'
import random, sys
random.seed(3)
out = ['<svg xmlns="http://www.w3.org/2000/svg" width="2400" height="1600">',
       '<defs><linearGradient id="g"><stop offset="0" stop-color="#f80"/>'
       '<stop offset="1" stop-color="#08f" stop-opacity="0.4"/></linearGradient></defs>']
for i in range(4000):
    p = [random.uniform(0, 2400) if k % 2 == 0 else random.uniform(0, 1600) for k in range(8)]
    fill = "url(#g)" if i % 5 == 0 else "#%06x" % random.randrange(1 << 24)
    out.append('<path d="M%.1f %.1f C %.1f %.1f %.1f %.1f %.1f %.1f Z" fill="%s" '
               'fill-opacity="0.5" stroke="#222" stroke-width="1.5"/>' % (*p, fill))
out.append("</svg>")
open(sys.argv[1], "w").write("\n".join(out))
PY
"$tool" info "$in" >/dev/null
echo "== $(stat -c %s "$in") bytes, 2400 x 1600"
hyperfine --warmup 1 --min-runs 5 --export-csv "$tmp/svg.csv" "$@" \
  -n glidescale "$tool info $in" \
  -n rsvg-convert "rsvg-convert -o $tmp/out.png $in" \
  -n ImageMagick "$magick $in null:"
gs_bench_report "$tmp/svg.csv" svg rsvg-convert
echo "peak memory (MB):"
for c in "glidescale:$tool info $in" "rsvg-convert:rsvg-convert -o $tmp/out.png $in" \
  "ImageMagick:$magick $in null:"; do
  kb=$(/usr/bin/time -f %M ${c#*:} 2>&1 >/dev/null | tail -1)
  printf "%-14s %8d\n" "${c%%:*}" $((kb / 1024))
done
