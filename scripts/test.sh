#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   unit tests   : every folder's in the optimised build users run (build/plain, clang++), each test
#                  executable in a few processes (label "batch", cmake/QvrxModule.cmake); the platform
#                  layer's (src/platform/: tables, indexes, expressions, files, keys, windows, print)
#                  again in the ASan + UBSan build (build/asan, clang++). QVRX_SANITIZE_ALL=1 runs
#                  every folder's there, which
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

# The tests' files (each test's data folders, tables, journals, other offices) go to a folder of
# their own on the RAM disk when the machine has one with room: the tests write and sync many
# thousands of small files, and on a disk the syncs and the file system's journal cost the tests
# about a third of their processor time. Without such room they stay in the usual temporary folder.
tests_tmp=""
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -ge 2097152 ] 2>/dev/null; then
  tests_tmp=$(mktemp -d /dev/shm/qvrx-tests.XXXXXX)
fi
tests_env=(env)
if [ -n "$tests_tmp" ]; then tests_env+=(TMPDIR="$tests_tmp"); fi
asan_build=""
cleanup() {
  if [ -n "$asan_build" ]; then kill -- "-$asan_build" 2>/dev/null || true; fi
  if [ -n "$tests_tmp" ]; then rm -rf "$tests_tmp"; fi
}
trap cleanup EXIT

phase plain-build "$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The plain tests leave the cores idle about half their wall time (waits for another workstation,
# for files, for the X server), which the sanitizer tree's build fills: it builds beside them, at
# the lowest priority, so that the tests keep the cores whenever they want them. When the tests
# end, that build is stopped (ninja ends its compiles under way and keeps every object it
# finished) and the rest is built at the usual priority: on a busy machine a build at the lowest
# priority gets next to nothing, also once nothing of this command is left to yield to. The
# build beside the tests shows its output once it is stopped. Its phase line says it ran beside
# the tests (scripts/measure-ci.sh adds its core time but not its wall time to the sums).
# On two cores the whole of it must stay well within CI's time: every folder's tests under the
# sanitizers would double it, so by default the tree holds the layer that reads bytes (files, other
# offices' tables, keys) and the fuzz targets, which reach the readers of templates and form tables.
sanitized_tests=platform_tests sanitized_label='^platform$'
if [ "${QVRX_SANITIZE_ALL:-0}" = 1 ]; then
  sanitized_tests=unit_tests sanitized_label='^batch$'
fi
asan_options=(-DCMAKE_BUILD_TYPE=Debug -DQVRX_SANITIZE=ON -DQVRX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++)
mkdir -p "$top/build"
asan_log="$top/build/asan-build.log"
set -m  # the build in a process group of its own, so that it can be ended whole
(
  phase asan-build-beside-tests nice -n 19 env BUILD_TARGET="$sanitized_tests fuzzers" "$top/scripts/build.sh" asan \
    "${asan_options[@]}"
) > "$asan_log" 2>&1 &
asan_build=$!
set +m
# stop_build <process group>: asks the ninja of that group to stop; it ends the compiles it
# started, keeps the objects it finished and ends, and the build script around it with it.
stop_build() {
  local stat pid comm pgrp x
  for stat in /proc/[0-9]*/stat; do
    { read -r pid comm x x pgrp x < "$stat"; } 2>/dev/null || continue
    if [ "$comm" = "(ninja)" ] && [ "$pgrp" = "$1" ]; then kill -TERM "$pid" 2>/dev/null || true; fi
  done
}
# A failing step below, or the command's own end, ends the command: the build beside the tests ends
# with it (cleanup).
plain_rc=0
phase plain-tests "${tests_env[@]}" ctest --test-dir "$top/build/plain" -L '^(batch|scenario)$' -j"$jobs" --output-on-failure --timeout 600 \
  || plain_rc=$?
# (Asked again until the build has ended: a build still configuring its tree starts its ninja later.)
while kill -0 "$asan_build" 2>/dev/null; do
  stop_build "$asan_build"
  sleep 1
done
wait "$asan_build" || true
asan_build=""
cat "$asan_log"
if [ "$plain_rc" != 0 ]; then exit "$plain_rc"; fi
echo "(The build beside the tests ended with them; its rest follows at the usual priority.)"
phase asan-build-after-tests env BUILD_TARGET="$sanitized_tests fuzzers" "$top/scripts/build.sh" asan "${asan_options[@]}"
phase asan-tests "${tests_env[@]}" ctest --test-dir "$top/build/asan" -L "$sanitized_label" -j"$jobs" --output-on-failure --timeout 600
phase fuzz-tests "${tests_env[@]}" ctest --test-dir "$top/build/asan" -L fuzz -j"$jobs" --output-on-failure
