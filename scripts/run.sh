#!/usr/bin/env bash
# Starts qvrx on a demo installation under ./var, doing first what is missing, one line per step:
# the Debian packages, the configuration of build/plain (only when it has none yet), the build of
# the program (before the demo installation's first start also of the scenario runner, which
# prepares the demo office; nothing else), the demo office. The build's own output goes to
# build/plain/run-build.log and is shown when the build fails; meanwhile one line counts its steps.
#   QVRX_RUN_PREPARE_ONLY=1   every step but the start of the program (bench/runscript_bench.cpp
#                             measures a second start with it); needs no display
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prepareOnly=${QVRX_RUN_PREPARE_ONLY:-}
step() { printf 'qvrx: %s\n' "$*"; }

if [ -z "$prepareOnly" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "qvrx braucht eine Desktop-Sitzung (X11 oder Wayland): keine Anzeige gefunden (DISPLAY ist nicht gesetzt)." >&2
  echo "qvrx needs a desktop session: no display found (DISPLAY is not set)." >&2
  exit 1
fi

step "Pakete prüfen (scripts/packages.txt) ..."
"$top/scripts/install-deps.sh"

tree="$top/build/plain"
if [ -f "$tree/build.ninja" ]; then
  step "Konfiguration von build/plain vorhanden: nichts zu tun."
else
  step "build/plain konfigurieren (nur beim ersten Start, etwa 1 bis 3 Minuten) ..."
fi

# The demo installation: drive C: is var/c. Before its first start it gets the prepared demo
# office (cases, letters to insurers, an invoice, addresses, articles, a series, appointments of
# the coming days), built by the scenario runner; an installation made anywhere else starts empty.
targets="qvrx"
demo=""
if [ ! -d "$top/var/c/XOTR" ]; then
  demo=1
  targets="qvrx qvrx-scenario"
fi
step "Bauen: ${targets// / und } (beim ersten Start einige Minuten; Ausgabe in build/plain/run-build.log) ..."
mkdir -p "$tree"
# Every line of the build goes into the log; the build's steps ("[12/237] ...") are counted on
# one line that is written over (on a terminal; elsewhere one line per tenth of the build).
progress() {
  local log=$1 line n total shown=-1 tenth
  : >"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    n=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [ -t 1 ]; then
      printf '\rqvrx:   %d von %d Schritten (%d %%) ' "$n" "$total" $((100 * n / total))
    else
      tenth=$((10 * n / total))
      [ "$tenth" -gt "$shown" ] || continue
      shown=$tenth
      printf 'qvrx:   %d von %d Schritten (%d %%)\n' "$n" "$total" $((100 * n / total))
    fi
  done
  if [ -t 1 ] && [ -n "${total:-}" ]; then printf '\n'; fi
  return 0
}
if ! BUILD_TARGET="$targets" "$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1 |
  progress "$tree/run-build.log"; then
  tail -n 40 "$tree/run-build.log" >&2
  echo "Bauen fehlgeschlagen; die ganze Ausgabe steht in $tree/run-build.log." >&2
  exit 1
fi

if [ -n "$demo" ]; then
  step "Demo-Büro unter var/c anlegen ..."
  mkdir -p "$top/var"
  if ! QT_QPA_PLATFORM=offscreen "$tree/tests/qvrx-scenario" "$top/scripts/demo/office.scn" \
    --out "$top/var" >/dev/null; then
    echo "Das Demo-Büro ließ sich nicht vorbereiten (siehe $top/var/failure); qvrx startet auf einer leeren Installation." >&2
    rm -rf "$top/var/c"
  fi
  rm -rf "$top/var/runtime" "$top/var/ports" "$top/var/final"
else
  step "Demo-Büro unter var/c vorhanden."
fi
mkdir -p "$top/var/c"
if [ ! -f "$top/var/drives.conf" ]; then
  printf '# Drive map of the demo installation (letter = directory, relative to this file); the\n# network drive M: of its workstation is its own folder\nC = c\nM = c\n' >"$top/var/drives.conf"
fi
# The demo installation's start dialog shows a neutral logo; a customer's installation brings
# the firm's own QVR.BMP.
mkdir -p "$top/var/c/XOTR"
if [ -z "$(find "$top/var/c/XOTR" -maxdepth 1 -iname qvr.bmp -print -quit)" ]; then
  cp "$top/scripts/demo/QVR.BMP" "$top/var/c/XOTR/QVR.BMP"
fi
[ -n "$prepareOnly" ] && exit 0

step "qvrx starten."
export QVRX_DRIVES_FILE="$top/var/drives.conf"
# The program places windows at absolute positions, which only X11 allows; under Wayland it
# runs through XWayland.
export QT_QPA_PLATFORM=xcb
cd "$top/var"
exec "$top/build/plain/src/qvrx"
