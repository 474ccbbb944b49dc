#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libxkbcommon-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev liblcms2-dev libopenjp2-7-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  icc-profiles-free fonts-dejavu-core
  hyperfine imagemagick netpbm dcmtk python3-pil
  libtiff-tools libtiff-dev
  libjpeg-turbo-progs
  giflib-tools
  ccache
  libwebp-dev libheif-dev libjxl-dev libraw-dev librsvg2-dev libopenexr-dev
  libcharls-dev libdcmtk-dev libxcb1-dev
  webp libheif-examples libavif-bin libjxl-tools qoi libraw-bin librsvg2-bin openexr
  xvfb openbox feh nsxiv x11-apps x11-utils xdotool
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "bootstrap: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
