#!/usr/bin/env bash
# repeat-scenarios.sh [-n RUNS] [-j AT_ONCE] [-l LOADERS] [-R PATTERN] [TREE]
# Runs the scenarios (ctest -L scenario, only those matching PATTERN when given) RUNS times, AT_ONCE
# of them side by side, while LOADERS busy loops keep every core busy, as on a machine where other
# builds run. Every run is played to its end; the failures are counted and their output is kept in
# TREE/repeat-scenarios/run-<n>.log. Exit code 0 only when every run passed.
#   RUNS 30, AT_ONCE 3, LOADERS the number of cores, TREE build/plain (built with qvrx-scenario).
# Example: scripts/repeat-scenarios.sh -R round_trip_branch_hand_over_taken_in
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=30
atonce=3
loaders=$(nproc)
pattern=""
while getopts "n:j:l:R:" o; do
  case $o in
    n) runs=$OPTARG ;;
    j) atonce=$OPTARG ;;
    l) loaders=$OPTARG ;;
    R) pattern=$OPTARG ;;
    *) sed -n '2,8p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
tree=${1:-$top/build/plain}
export QT_QPA_PLATFORM=offscreen
logs="$tree/repeat-scenarios"
rm -rf "$logs"
mkdir -p "$logs"

# The busy loops, ended by their process ids when the script ends however it ends.
pids=()
stop_load() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$loaders"); do
  ( while :; do :; done ) &
  pids+=($!)
done

filter=()
if [ -n "$pattern" ]; then filter=(-R "$pattern"); fi
failed=0
for n in $(seq "$runs"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  if ctest --test-dir "$tree" -L scenario "${filter[@]}" -j"$atonce" --output-on-failure --timeout 600 \
      > "$logs/run-$n.log" 2>&1; then
    echo "run $n of $runs: passed (load $load)"
  else
    failed=$((failed + 1))
    echo "run $n of $runs: FAILED (load $load), $logs/run-$n.log:"
    grep -E "FEHLER|\\*\\*\\*Failed|\\*\\*\\*Timeout|Exception" "$logs/run-$n.log" | head -5
  fi
done
echo "$((runs - failed)) of $runs runs passed, $atonce at a time, $loaders busy loops"
[ "$failed" -eq 0 ]
