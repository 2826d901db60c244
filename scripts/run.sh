#!/usr/bin/env bash
# Starts qvrx on a demo installation under ./var, doing first what is missing, one line per step:
# the Debian packages, the configuration of build/plain (only when it has none yet), the build of
# the program (before the demo installation's first start also of the scenario runner, which
# prepares the demo office; nothing else), the demo office. Each step's line is written when the
# step begins. The configuration's and the build's own output go to build/plain/run-build.log and
# are shown when they fail; meanwhile scripts/buildprogress.sh counts the build's steps on one
# line, and a build that finds everything built says so.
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
log="$tree/run-build.log"
mkdir -p "$tree"
if [ -f "$tree/build.ninja" ]; then
  step "Konfiguration von build/plain vorhanden: nichts zu tun."
else
  step "build/plain konfigurieren (nur beim ersten Start, etwa 1 bis 3 Minuten; Ausgabe in build/plain/run-build.log) ..."
  started=$SECONDS
  if ! BUILD_CONFIGURE_ONLY=1 "$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "Konfigurieren fehlgeschlagen; die ganze Ausgabe steht in $log." >&2
    exit 1
  fi
  step "  build/plain konfiguriert ($((SECONDS - started)) s)."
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
# A first start from an empty compiler cache took 17 minutes of processor time for the
# configuration, the build of the program and the scenario runner and the demo office: some 9
# minutes on two free cores.
if [ -n "${started:-}" ] || [ -n "$demo" ]; then
  step "Bauen: ${targets// / und } (beim ersten Start etwa 10 Minuten auf zwei Prozessorkernen, mit mehr Kernen weniger; Ausgabe in build/plain/run-build.log) ..."
else
  step "Bauen: ${targets// / und } (nur was sich geändert hat; Ausgabe in build/plain/run-build.log) ..."
fi
# A start without configuration begins the log afresh.
if [ -z "${started:-}" ]; then : >"$log"; fi
if ! BUILD_TARGET="$targets" "$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1 |
  "$top/scripts/buildprogress.sh" "$log"; then
  tail -n 40 "$log" >&2
  echo "Bauen fehlgeschlagen; die ganze Ausgabe steht in $log." >&2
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

step "qvrx starten. Vor 8:30 Uhr (oder mit gedrückter Strg-Taste) fragt zuerst der Prüflauf „Programm starten ? (j/n/a)“: j baut alle Indexe neu auf, n geht ohne ihn weiter; dann kommt der Startdialog."
export QVRX_DRIVES_FILE="$top/var/drives.conf"
# The program places windows at absolute positions, which only X11 allows; under Wayland it
# runs through XWayland.
export QT_QPA_PLATFORM=xcb
cd "$top/var"
exec "$top/build/plain/src/qvrx"
