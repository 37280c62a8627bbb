#!/bin/sh
# The benchmark programs keep their contract: the generator is deterministic,
# the pipeline saves exactly the floor's rows and exits 0 only when it saved.
# Usage: smoke.sh GENLISTING FLOOR PIPELINE CHECKROWS.PY
set -eu
gen=$1 floor=$2 pipeline=$3 checkrows=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# --help tells how to call it, on standard output, and succeeds.
"$gen" --help >"$work/help"
grep -q "^usage: .*genlisting \[--width W\] PATCHES \[SEED\]" "$work/help"
if "$gen" >/dev/null 2>&1; then
  echo "the generator succeeded without PATCHES" >&2
  exit 1
fi

"$gen" 500 7 >"$work/a.xml"
"$gen" 500 7 >"$work/b.xml"
cmp "$work/a.xml" "$work/b.xml"
"$gen" 500 8 >"$work/c.xml"
if cmp -s "$work/a.xml" "$work/c.xml"; then
  echo "another seed gave the same listing" >&2
  exit 1
fi

# Large enough for a sheet of several megabytes, saved on one core and on all.
"$gen" 20000 >"$work/big.xml"
"$floor" "$work/big.xml" "$work/floor.xlsx"
"$pipeline" "$work/big.xml" "$work/pipeline.xlsx"
/usr/bin/python3 "$checkrows" "$work/floor.xlsx" "$work/pipeline.xlsx" --exact
if command -v taskset >/dev/null; then
  taskset -c 0 "$pipeline" "$work/big.xml" "$work/pipeline1.xlsx"
  /usr/bin/python3 "$checkrows" "$work/floor.xlsx" "$work/pipeline1.xlsx" --exact
fi

# Without OUTPUT the listing itself is replaced by its workbook (.xml: XML Spreadsheet 2003).
cp "$work/a.xml" "$work/replaced.xml"
"$pipeline" "$work/replaced.xml"
grep -q "urn:schemas-microsoft-com:office:spreadsheet" "$work/replaced.xml"

# A save that cannot happen is a failure, and the listing stays as it was.
if "$pipeline" "$work/a.xml" "$work/no such folder/out.xlsx" 2>/dev/null; then
  echo "the pipeline claimed a save into a missing folder" >&2
  exit 1
fi
cmp "$work/a.xml" "$work/b.xml"
echo "bench smoke: 1 passed, 0 failed"
