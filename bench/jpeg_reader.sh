#!/usr/bin/env bash
# The JPEG reader against libjpeg, in process and as whole processes, on
# 6000 x 4000 quality-90 JPEGs: baseline 4:2:0, its progressive version
# (jpegtran, the same coefficients) and baseline 4:4:4.
#
#   bench/jpeg_reader.sh [runs]
#
# Makes the files in a temporary folder (in /dev/shm when it is there), then
#   1. build/release/bench/glidescale_bench_jpeg_reader on the three files:
#      a plain libjpeg decode into one buffer (kept, and fresh for each
#      picture), ReadJPEGImage, and the whole load step, each the fastest of
#      five repetitions;
#   2. per file one hyperfine run (runs, default 15) of
#        glidescale  glidescale-tool info FILE
#        djpeg       djpeg FILE > /dev/null
#      with the minimum, median and maximum of each and glidescale's as a
#      multiple of djpeg's;
#   3. per file the two one after the other, djpeg first, runs times (each
#      of our runs then meets the memory djpeg just gave back, as a viewer
#      opened after another program does), with how many of our runs took
#      longer than 1.1 x djpeg's median (and, for the machine's own spread,
#      how many of djpeg's did). Goal: within 1.1 x djpeg on every run.
set -euo pipefail
. "$(dirname "$0")/bench_setup.sh" jpeg_reader
runs=${1:-15}
"$root/tools/build.sh" release --target glidescale_bench_jpeg_reader >/dev/null
bench="$root/build/release/bench/glidescale_bench_jpeg_reader"

"$magick" -size 1500x1000 -seed 11 plasma:fractal -resize 6000x4000\! \
  -attenuate 0.5 +noise Gaussian -write mpr:photo \
  -sampling-factor 2x2 -quality 90 -write "$tmp/baseline.jpg" +delete \
  mpr:photo -sampling-factor 1x1 -quality 90 "$tmp/full444.jpg"
jpegtran -copy all -progressive -outfile "$tmp/progressive.jpg" "$tmp/baseline.jpg"
files=(baseline progressive full444)

echo "== in process (ms, fastest of 5)"
args=()
for name in "${files[@]}"; do args+=("$name=$tmp/$name.jpg"); done
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${args[@]}" 2>/dev/null |
  awk '/_min / { sub(/\/real_time_min/, "", $1); printf "%-34s %8.1f\n", $1, $2 }'

for name in "${files[@]}"; do
  in="$tmp/$name.jpg"
  "$tool" info "$in" >/dev/null
  echo "== $name: $(stat -c %s "$in") bytes, $runs runs each"
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$tmp/$name.json" \
    -n glidescale "$tool info $in" -n djpeg "djpeg $in" --output=null >/dev/null
  "$python" - "$tmp/$name.json" <<'EOF'
import json, statistics, sys
r = {x["command"]: sorted(x["times"]) for x in json.load(open(sys.argv[1]))["results"]}
for name, t in r.items():
    print(f"{name:12s} min {t[0]*1e3:7.1f}  median {statistics.median(t)*1e3:7.1f}  max {t[-1]*1e3:7.1f} ms")
g, d = r["glidescale"], r["djpeg"]
print(f"{'ratio':12s} min {g[0]/d[0]:7.2f}  median {statistics.median(g)/statistics.median(d):7.2f}  max {g[-1]/d[-1]:7.2f}")
EOF
done

echo "== one after the other, $runs runs each"
"$python" - "$tool" "$runs" "${files[@]/#/$tmp/}" <<'EOF'
import statistics, subprocess, sys, time
tool, runs, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def run(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1e3
for f in files:
    ours, theirs = [], []
    for _ in range(runs):
        theirs.append(run(["djpeg", "-outfile", "/dev/null", f + ".jpg"]))
        ours.append(run([tool, "info", f + ".jpg"]))
    d = statistics.median(theirs)
    for name, t in (("glidescale", sorted(ours)), ("djpeg", sorted(theirs))):
        print(f"{f.rsplit('/', 1)[-1]:12s} {name:10s} min {t[0]:6.1f}  median {statistics.median(t):6.1f}"
              f"  p90 {t[int(len(t) * 0.9)]:6.1f}  max {t[-1]:6.1f} ms")
    over = sum(1 for x in ours if x > 1.1 * d)
    # The machine's own spread: djpeg's runs over 1.1 x its own median.
    noise = sum(1 for x in theirs if x > 1.1 * d)
    print(f"{'':12s} {'ratio':10s} median {statistics.median(ours) / d:.2f}  max {max(ours) / d:.2f}"
          f"  runs over 1.1 x djpeg's median: {over} of {runs} (djpeg's own: {noise})")
EOF
