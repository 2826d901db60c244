#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   unit tests   : ASan + UBSan build (build/asan)
#   scenarios    : plain build (build/plain)
#   fuzz tests   : every fuzz target for a short run on its seeds and regression corpus
#                  (clang + libFuzzer, ASan + UBSan; build/fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)

"$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -n "$(ctest --test-dir "$top/build/plain" -N -L scenario | grep 'Test *#')" ]; then
  ctest --test-dir "$top/build/plain" -L scenario -j"$jobs" --output-on-failure
fi

"$top/scripts/build.sh" asan -DCMAKE_BUILD_TYPE=Debug -DQVRX_SANITIZE=ON
ctest --test-dir "$top/build/asan" -LE scenario -j"$jobs" --output-on-failure --timeout 600

BUILD_TARGET=fuzzers "$top/scripts/build.sh" fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQVRX_FUZZ=ON
ctest --test-dir "$top/build/fuzz" -L fuzz -j"$jobs" --output-on-failure
