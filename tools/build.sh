#!/usr/bin/env bash
# Configures and builds one configuration of the project.
#   tools/build.sh release|asan [cmake --build arguments...]
# release: optimised with line tables, in build/release.
# asan:    AddressSanitizer and UndefinedBehaviorSanitizer, in build/asan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=${1:?usage: tools/build.sh release|asan [build args]}
shift
"$root/tools/bootstrap.sh"
case "$config" in
  # Line tables (-g1) are what stack traces and profiles need; the whole build
  # takes a third less time than with full debug information.
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG") ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DGS_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1") ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
dir="$root/build/$config"
# A compiler cache keeps rebuilds after a fresh clone short; the build is the
# same without it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" "$@"
