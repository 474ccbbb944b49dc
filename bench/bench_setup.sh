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

# gs_bench_report CSV LABEL [FLOOR]: each command's mean time of a hyperfine
# --export-csv file in milliseconds, as a multiple of glidescale's, and as a
# multiple of the FLOOR command's when one is named.
gs_bench_report() {
  awk -F, -v label="$2" -v floorname="${3:-}" '
    NR > 1 { cmd[NR] = $1; mean[NR] = $2; if ($1 == "glidescale") gs = $2; if ($1 == floorname) floor = $2 }
    END {
      printf "%s: mean time (ms), as a multiple of glidescale%s\n", label, floorname != "" ? " and of " floorname : ""
      for (i = 2; i <= NR; i++) {
        printf "%-18s %9.1f %8.2f", cmd[i], mean[i] * 1000, mean[i] / gs
        if (floorname != "") printf " %8.2f", mean[i] / floor
        printf "\n"
      }
    }' "$1"
}
