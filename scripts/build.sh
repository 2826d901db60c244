#!/usr/bin/env bash
# build.sh <tree> [cmake options...]: configures build/<tree> once (a tree that has its build
# files already is not configured again: ninja runs CMake itself when a CMake file changed) and
# builds every target, or only the targets named in $BUILD_TARGET (separated by blanks). With
# BUILD_CONFIGURE_ONLY=1 it only configures (when the tree has no build files yet), with CMake's
# output on standard output.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree=$1; shift
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
if [ ! -f "$top/build/$tree/build.ninja" ]; then
  if [ -n "${BUILD_CONFIGURE_ONLY:-}" ]; then
    cmake -S "$top" -B "$top/build/$tree" -G Ninja "$@"
  else
    cmake -S "$top" -B "$top/build/$tree" -G Ninja "$@" >/dev/null
  fi
fi
if [ -n "${BUILD_CONFIGURE_ONLY:-}" ]; then exit 0; fi
read -r -a targets <<< "${BUILD_TARGET:-}"
cmake --build "$top/build/$tree" ${targets[@]+--target "${targets[@]}"} -- -j"$(nproc)"
