#!/bin/sh
# The Calc pipeline keeps its contract: it saves exactly the floor's rows
# through LibreOffice Calc (headless here) and exits 0 only when it saved.
# Usage: calcsmoke.sh GENLISTING FLOOR CALCPIPELINE CHECKROWS.PY
set -eu
gen=$1 floor=$2 pipeline=$3 checkrows=$4
if [ ! -x /usr/lib/libreoffice/program/soffice ]; then
  echo "calc smoke: skipped: LibreOffice is not installed"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

"$gen" 3000 >"$work/listing.xml"
"$floor" "$work/listing.xml" "$work/floor.xlsx"
"$pipeline" "$work/listing.xml" "$work/calc.xlsx"
/usr/bin/python3 "$checkrows" "$work/floor.xlsx" "$work/calc.xlsx" --exact

if "$pipeline" "$work/listing.xml" "$work/no such folder/out.xlsx" 2>/dev/null; then
  echo "the Calc pipeline claimed a save into a missing folder" >&2
  exit 1
fi
echo "calc smoke: 1 passed, 0 failed"
