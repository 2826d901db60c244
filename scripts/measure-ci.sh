#!/usr/bin/env bash
# measure-ci.sh [cpus]: measures a cold run of the test command as CI makes it on a small machine:
# a clean clone of the committed HEAD in a temporary directory, an empty compiler cache, the run
# pinned to the given CPUs (taskset list, default "0,1": two cores). Prints each phase's wall time
# and its core time (user + sys), the totals, and ctest's summary lines; the full log is kept in
# the temporary directory, whose name the last line gives. Uncommitted changes are not measured.
#   QVRX_MEASURE_KEEP=1 keeps the clone and its build trees as well.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cpus=${1:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/qvrx-measure.XXXXXX")
git clone -q --no-local "$top" "$work/qvrx"
mkdir -p "$work/ccache"
export CCACHE_DIR="$work/ccache"
echo "Measuring $(git -C "$work/qvrx" log -1 --format='%h %s' | cut -c1-70) on CPUs $cpus, empty ccache"
start=$(date +%s)
set +e
taskset -c "$cpus" bash "$work/qvrx/.ci/run" > "$work/log" 2>&1
rc=$?
set -e
end=$(date +%s)
grep -E '^phase |tests passed|tests failed|Total Test time' "$work/log" || true
# A phase built beside another ("…-beside-…") adds its core time but not its wall time (the rest of
# that build, after the tests, is a phase of its own and adds both).
awk '/^phase / { if ($2 !~ /-beside-/) wall += $3; core += $6 + $9 }
     END { printf "sum of phases: %.0f s wall (%.1f min), %.0f s core (%.1f core-min)\n", wall, wall / 60, core, core / 60 }' \
  "$work/log"
echo "run: $((end - start)) s wall ($(( (end - start + 59) / 60 )) min), exit code $rc"
if [ "${QVRX_MEASURE_KEEP:-0}" != 1 ]; then
  rm -rf "$work/qvrx" "$work/ccache"
fi
echo "log: $work/log"
exit $rc
