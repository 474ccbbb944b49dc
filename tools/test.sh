#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
# Leaks of system libraries that this project cannot fix (see the file).
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
jobs=$(nproc)
for config in release asan; do
  echo "== $config build"
  "$root/tools/build.sh" "$config"
  echo "== $config tests"
  ctest --test-dir "$root/build/$config" --output-on-failure -j "$jobs"
done
