#!/usr/bin/env bash
# The time from launching a viewer until the screen shows the photo, for
# glidescale, feh and nsxiv under one Xvfb (with openbox), interleaved, on the
# same 6000 x 4000 (24 MP) JPEG, and each one's peak resident memory.
#
#   bench/first_picture.sh [RUNS]   (default 7)
#
# The screen is read as `xwd -root` reads it (XGetImage of the root window,
# from one connection kept open), as fast as it comes; the photo is there
# when a sample of the screen holds more than 1000 distinct colours (the
# controls and the desktop alone hold a few hundred). Peak memory is VmHWM
# from /proc/PID/status one second after the photo appeared. The first round
# warms the caches and is not counted.
# Goals: glidescale's median below 0.7 x feh's, no run of it above feh's
# median; its peak memory at most the picture (72 MB) + 40 MB.
set -euo pipefail
. "$(dirname "$0")/window_setup.sh" first_picture
runs=${1:-7}
gs_make_photo "$tmp/photo.jpg" 11
"$python" "$root/bench/window_bench.py" first "$runs" 1000 "$tmp/photo.jpg" \
  "glidescale=-=$app" "feh=-=feh" "nsxiv=-=nsxiv"
