# Sourced by the decode benchmarks after their "set -euo pipefail":
#   . "$(dirname "$0")/bench_setup.sh" NAME
# Builds glidescale-tool in build/release and sets
#   root    the project folder
#   tool    glidescale-tool
#   magick  ImageMagick's convert as Debian packages it, whatever else is on the PATH
#   python  Debian's interpreter, which has Debian's Pillow (another python3 may come
#           first on the PATH without it)
#   tmp     a temporary folder, in /dev/shm when it is there so that the disk stays
#           out of the measurement, removed on exit
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/build.sh" release --target glidescale-tool >/dev/null
tool="$root/build/release/tools/glidescale-tool"
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert)
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
tmp=$(mktemp -d "$base/gs_${1:?bench_setup.sh needs the benchmark name}.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
