#!/usr/bin/env bash
# buildprogress.sh LOG: what scripts/run.sh shows of a build. Reads the build's output (ninja's,
# through scripts/build.sh) on standard input and appends every line to LOG. It shows:
# - the build's steps ("[12/237] ...") counted on one line that is written over (on a terminal;
#   elsewhere one line per tenth of the build), and when all are done, that the build is done;
# - CMake run again by the build (a CMake file changed), on a line of its own when it begins, as
#   it takes minutes like the first configuration;
# - a build that finds everything built: that it had nothing to do.
# Ninja's look at the source folders before it decides ("[0/2] Re-checking globbed
# directories...") is no step of the build and is not counted.
set -uo pipefail
log=$1
say() { printf 'qvrx:   %s\n' "$*"; }

shown=-1 total=0 last=0
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  if [[ $line == "ninja: no work to do." ]]; then
    say "nichts zu tun: alles ist schon gebaut."
    continue
  fi
  [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
  n=${BASH_REMATCH[1]} of=${BASH_REMATCH[2]} what=${BASH_REMATCH[3]}
  if [[ $what == "Re-running CMake"* ]]; then
    [ -t 1 ] && [ "$shown" -ge 0 ] && printf '\n'
    say "CMake-Dateien geändert: build/plain wird neu konfiguriert (bis zu einigen Minuten) ..."
    shown=-1
    continue
  fi
  if [ "$n" -eq 0 ] || [[ $what == "Re-checking globbed directories"* ]]; then continue; fi
  total=$of last=$n
  if [ -t 1 ]; then
    shown=$n
    printf '\rqvrx:   %d von %d Schritten (%d %%) ' "$n" "$total" $((100 * n / total))
  else
    tenth=$((10 * n / total))
    [ "$tenth" -gt "$shown" ] || continue
    shown=$tenth
    say "$n von $total Schritten ($((100 * n / total)) %)"
  fi
done
[ -t 1 ] && [ "$shown" -ge 0 ] && printf '\n'
if [ "$last" -gt 0 ] && [ "$last" -eq "$total" ]; then say "fertig: $total Schritte gebaut."; fi
exit 0
