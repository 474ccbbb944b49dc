#!/usr/bin/env bash
# Builds the viewer and starts it, opening FILE when one is given.
#   tools/run.sh [FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" release --target glidescale >/dev/null
exec "$root/build/release/glidescale" "$@"
