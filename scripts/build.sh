#!/usr/bin/env bash
# build.sh <tree> [cmake options...]: configures (once) and builds build/<tree>: every target, or
# only $BUILD_TARGET when that is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree=$1; shift
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$top/build/$tree" -G Ninja "$@" >/dev/null
cmake --build "$top/build/$tree" ${BUILD_TARGET:+--target "$BUILD_TARGET"} -- -j"$(nproc)"
