#!/usr/bin/env bash
# Builds a fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (in build/fuzz) and runs it for SECONDS from its
# seed corpus. New inputs collect in build/fuzz/corpus/TARGET, crashes in
# build/fuzz/artifacts/TARGET; the seeds in fuzz/corpus stay as they are. The
# third-party images of the format (../shared/corpus/TARGET), when present,
# are read as seeds too.
#   tools/fuzz.sh TARGET SECONDS [libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options...]}
seconds=${2:?usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options...]}
shift 2
"$root/tools/bootstrap.sh"
dir="$root/build/fuzz"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGS_LIBFUZZER=ON -DGS_SANITIZE=ON -DGS_BUILD_APP=OFF -DGS_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target "fuzz_$target"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work="$dir/corpus/$target"
artifacts="$dir/artifacts/$target"
mkdir -p "$work" "$artifacts"
seeds=("$root/fuzz/corpus/$target")
[ -d "$root/../shared/corpus/$target" ] && seeds+=("$root/../shared/corpus/$target")
exec "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$@" "$work" "${seeds[@]}"
