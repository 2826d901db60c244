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
# ccache reads a compile's headers from the compiler's own list of them (-MD, which ninja asks
# for) instead of running the preprocessor before it: on a cache miss, as every compile of a cold
# run is one, that costs about a tenth less processor time (ccache's depend mode).
export CCACHE_DEPEND=1
# The trees are compiled with clang++ unless the options name another compiler: it compiles this
# code in about three fifths of g++'s processor time, optimised or not, which keeps a first build
# and the test command's cold run short on a small machine.
cxx=""
for option in "$@"; do
  case $option in -DCMAKE_CXX_COMPILER=*) cxx=${option#-DCMAKE_CXX_COMPILER=} ;; esac
done
if [ -z "$cxx" ]; then
  cxx=clang++
  set -- "$@" -DCMAKE_CXX_COMPILER="$cxx"
fi
# A tree configured for another compiler (an older one, made with g++) is configured afresh: CMake
# keeps a tree's compiler for good. Its objects stay and are rebuilt, as every command changed.
cache="$top/build/$tree/CMakeCache.txt"
if [ -f "$cache" ]; then
  cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  wanted=$(command -v "$cxx" || echo "$cxx")
  if [ "$(readlink -f "$cached")" != "$(readlink -f "$wanted")" ]; then
    echo "build/$tree war für $cached eingerichtet: wird für $cxx neu konfiguriert." >&2
    rm -rf "$cache" "$top/build/$tree/CMakeFiles" "$top/build/$tree/build.ninja"
  fi
fi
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
