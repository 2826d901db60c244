#!/usr/bin/env bash
# build.sh <tree> [cmake options...]: configures (once) and builds build/<tree>: every target, or
# only the targets named in $BUILD_TARGET (separated by blanks) when that is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree=$1; shift
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$top/build/$tree" -G Ninja "$@" >/dev/null
read -r -a targets <<< "${BUILD_TARGET:-}"
cmake --build "$top/build/$tree" ${targets[@]+--target "${targets[@]}"} -- -j"$(nproc)"
