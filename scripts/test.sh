#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   unit tests   : the optimised build users run (build/plain, g++) and the ASan + UBSan build (build/asan,
#                  clang++: it compiles unoptimised code in two thirds of g++'s time),
#                  each test executable in a few processes (label "batch", cmake/QvrxModule.cmake)
#   scenarios    : the optimised build (build/plain)
#   fuzz tests   : every fuzz target for a short run on its seeds and regression corpus
#                  (libFuzzer; built in the ASan + UBSan tree beside the unit tests, so that the
#                  program's code is compiled for the sanitizers once)
# Each phase ends with a line "phase <name>: <wall> s wall, <user> s user, <sys> s sys"
# (scripts/measure-ci.sh adds them up).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)

phase() {
  local TIMEFORMAT="phase $1: %R s wall, %U s user, %S s sys"
  shift
  time "$@"
}

phase deps "$top/scripts/install-deps.sh"

phase plain-build "$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
phase plain-tests ctest --test-dir "$top/build/plain" -L '^(batch|scenario)$' -j"$jobs" --output-on-failure --timeout 600

phase asan-build env BUILD_TARGET="unit_tests fuzzers" "$top/scripts/build.sh" asan -DCMAKE_BUILD_TYPE=Debug \
  -DQVRX_SANITIZE=ON -DQVRX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
phase asan-tests ctest --test-dir "$top/build/asan" -L '^batch$' -j"$jobs" --output-on-failure --timeout 600
phase fuzz-tests ctest --test-dir "$top/build/asan" -L fuzz -j"$jobs" --output-on-failure
