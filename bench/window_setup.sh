# Sourced by the window benchmarks after their "set -euo pipefail":
#   . "$(dirname "$0")/window_setup.sh" NAME
# Builds the viewer in build/release, makes a temporary folder (in /dev/shm
# when it is there), starts Xvfb on a free display with openbox (the peers
# size and place their windows through a window manager) and sets
#   root  the project folder
#   app   the viewer
#   tmp   the temporary folder, removed on exit with the display
#   gs_make_photo FILE SEED: a 6000 x 4000 quality-90 JPEG with real detail
#         (a plasma fractal, a gradient and grain), different for each seed
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/build.sh" release --target glidescale >/dev/null
app="$root/build/release/glidescale"
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert)
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
tmp=$(mktemp -d "$base/gs_${1:?window_setup.sh needs the benchmark name}.XXXXXX")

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
