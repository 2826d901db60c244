#!/usr/bin/env bash
# Installs what is missing, builds and starts qvrx on a demo installation under ./var.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "qvrx braucht eine Desktop-Sitzung (X11 oder Wayland): keine Anzeige gefunden (DISPLAY ist nicht gesetzt)." >&2
  echo "qvrx needs a desktop session: no display found (DISPLAY is not set)." >&2
  exit 1
fi
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The demo installation: drive C: is var/c. Before its first start it gets the prepared office
# the scenarios start from (cases, addresses, articles, series, invoices, letters, appointments),
# built by the scenario runner; an installation made anywhere else starts empty.
if [ ! -d "$top/var/c/XOTR" ]; then
  mkdir -p "$top/var"
  if ! QT_QPA_PLATFORM=offscreen "$top/build/plain/tests/qvrx-scenario" "$top/scripts/demo/office.scn" \
    --out "$top/var" >/dev/null; then
    echo "Das Demo-Büro ließ sich nicht vorbereiten (siehe $top/var/failure); qvrx startet auf einer leeren Installation." >&2
    rm -rf "$top/var/c"
  fi
  rm -rf "$top/var/runtime" "$top/var/ports" "$top/var/final"
fi
mkdir -p "$top/var/c"
if [ ! -f "$top/var/drives.conf" ]; then
  printf '# Drive map of the demo installation (letter = directory, relative to this file)\nC = c\n' >"$top/var/drives.conf"
fi
# The demo installation's start dialog shows a neutral logo; a customer's installation brings
# the firm's own QVR.BMP.
mkdir -p "$top/var/c/XOTR"
if [ -z "$(find "$top/var/c/XOTR" -maxdepth 1 -iname qvr.bmp -print -quit)" ]; then
  cp "$top/scripts/demo/QVR.BMP" "$top/var/c/XOTR/QVR.BMP"
fi
export QVRX_DRIVES_FILE="$top/var/drives.conf"
# The program places windows at absolute positions, which only X11 allows; under Wayland it
# runs through XWayland.
export QT_QPA_PLATFORM=xcb
cd "$top/var"
exec "$top/build/plain/src/qvrx"
