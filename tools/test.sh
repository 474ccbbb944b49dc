#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
for config in release asan; do
  echo "== $config build"
  "$root/tools/build.sh" "$config"
  echo "== $config tests"
  ctest --test-dir "$root/build/$config" --output-on-failure -j "$jobs"
done
