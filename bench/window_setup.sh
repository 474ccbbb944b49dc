# Sourced by the window benchmarks after their "set -euo pipefail":
#   . "$(dirname "$0")/window_setup.sh" NAME
# Everything bench_setup.sh sets (root, magick, python, tmp), and builds the
# viewer in build/release, starts Xvfb on a free display with openbox (the
# peers size and place their windows through a window manager) and sets
#   app   the viewer
#   gs_make_photo FILE SEED: a 6000 x 4000 quality-90 JPEG with real detail
#         (a plasma fractal, a gradient and grain), different for each seed
# The display goes with the temporary folder on exit.
. "$(dirname "${BASH_SOURCE[0]}")/bench_setup.sh" "$1"
"$root/tools/build.sh" release --target glidescale >/dev/null
app="$root/build/release/glidescale"

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
gs_window_cleanup() {
  [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap gs_window_cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 1
# The viewer's settings (window size, last zoom) start fresh and stay between
# the runs, as for a user who has opened pictures before.
export XDG_CONFIG_HOME="$tmp/config"
export QT_QPA_PLATFORM=xcb

gs_make_photo() {
  "$magick" -size 1500x1000 -seed "$2" plasma:fractal -resize 6000x4000\! \
    \( -size 6000x4000 gradient:white-black \) -compose multiply -composite \
    -attenuate 0.5 +noise Gaussian -sampling-factor 2x2 -quality 90 "$1"
}
