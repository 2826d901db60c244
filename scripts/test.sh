#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   unit tests   : every folder's in the optimised build users run (build/plain, g++), each test
#                  executable in a few processes (label "batch", cmake/QvrxModule.cmake); the platform
#                  layer's (src/platform/: tables, indexes, expressions, files, keys, windows, print)
#                  again in the ASan + UBSan build (build/asan, clang++: it compiles unoptimised code in
#                  two thirds of g++'s time). QVRX_SANITIZE_ALL=1 runs every folder's there, which
#                  takes about twice the whole command's time on two cores.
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
# The plain tests leave the cores idle about half their wall time (waits for another workstation,
# for files, for the X server), which the sanitizer tree's build fills: it builds beside them, at
# the lowest priority, so that the tests keep the cores whenever they want them; its output is
# shown once it ends. Its phase line says it ran beside the tests (scripts/measure-ci.sh does not
# add its wall time to the sum, which the run's own wall time shows).
# On two cores the whole of it must stay well within CI's time: every folder's tests under the
# sanitizers would double it, so by default the tree holds the layer that reads bytes (files, other
# offices' tables, keys) and the fuzz targets, which reach the readers of templates and form tables.
sanitized_tests=platform_tests sanitized_label='^platform$'
if [ "${QVRX_SANITIZE_ALL:-0}" = 1 ]; then
  sanitized_tests=unit_tests sanitized_label='^batch$'
fi
mkdir -p "$top/build"
asan_log="$top/build/asan-build.log"
set -m  # the build in a process group of its own, so that it can be ended whole
(
  phase asan-build-beside-tests nice -n 19 env BUILD_TARGET="$sanitized_tests fuzzers" "$top/scripts/build.sh" asan \
    -DCMAKE_BUILD_TYPE=Debug -DQVRX_SANITIZE=ON -DQVRX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
) > "$asan_log" 2>&1 &
asan_build=$!
set +m
# A failing step below, or the command's own end, ends the command: the build beside the tests ends with it.
trap 'kill -- "-$asan_build" 2>/dev/null || true' EXIT
plain_rc=0
phase plain-tests ctest --test-dir "$top/build/plain" -L '^(batch|scenario)$' -j"$jobs" --output-on-failure --timeout 600 \
  || plain_rc=$?
asan_rc=0
phase asan-build-rest wait "$asan_build" || asan_rc=$?
trap - EXIT
cat "$asan_log"
if [ "$plain_rc" != 0 ]; then exit "$plain_rc"; fi
if [ "$asan_rc" != 0 ]; then exit "$asan_rc"; fi
phase asan-tests ctest --test-dir "$top/build/asan" -L "$sanitized_label" -j"$jobs" --output-on-failure --timeout 600
phase fuzz-tests ctest --test-dir "$top/build/asan" -L fuzz -j"$jobs" --output-on-failure
