#!/usr/bin/env bash
# Browsing speed: glidescale, feh and nsxiv under one Xvfb (with openbox),
# interleaved, each given the same five distinct 6000 x 4000 (24 MP) JPEGs on
# the command line. Once the first photo is shown: a click on the picture,
# 1.5 s per picture, then the viewer's next key (glidescale Page Down, feh
# space, nsxiv n) four times, each timed from the key until most of a sample
# of the window's middle has changed; and each viewer's peak resident memory.
#
#   bench/browse.sh [RUNS]   (default 5; four steps each)
#
# Goal: glidescale's median step below 0.3 x the best peer's.
set -euo pipefail
. "$(dirname "$0")/window_setup.sh" browse
runs=${1:-5}
files=()
for i in 1 2 3 4 5; do
  gs_make_photo "$tmp/photo$i.jpg" "$((20 + i))"
  files+=("$tmp/photo$i.jpg")
done
"$python" "$root/bench/window_bench.py" browse "$runs" 1.5 "${files[@]}" -- \
  "glidescale=Next=$app" "feh=space=feh" "nsxiv=n=nsxiv"
