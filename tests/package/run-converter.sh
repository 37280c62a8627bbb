#!/usr/bin/env bash
# Runs the installed converter as a script or a cron job would: its version,
# then a conversion of a small listing, read back by openpyxl.
# Usage: run-converter.sh <folder holding the program> <expected version>
set -euo pipefail
bindir="$1"
version="$2"
fail() {
  echo "run-converter: $*" >&2
  exit 1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# No display: the converter must not need one.
said="$(env -u DISPLAY -u WAYLAND_DISPLAY "$bindir/patchsheet-convert" --version)" ||
  fail "--version failed"
[[ "${said%%$'\n'*}" == "patchsheet-convert (patchsheet) $version" ]] || fail "--version says '$said'"

{
  printf '<BMSSpecialImport>\n<PTMPatchStates version="1.0" count="2">\n'
  printf '<Patch name="P1" guid="g1" guid_bulletin="h1" bulletin="b1" state="s1"/>\n'
  printf '<Patch name="KB2" guid="g2" guid_bulletin="h2" bulletin="MS-02" state="s2"/>\n'
  printf '</PTMPatchStates>\n</BMSSpecialImport>\n'
} >"$work/site1.xml"
mkdir "$work/sheets"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$bindir/patchsheet-convert" -d sheets site1.xml) \
  2>"$work/said" || fail "the conversion failed: $(cat "$work/said")"
[[ "$(cat "$work/said")" == "site1.xml: 2 elements, 2 rows → sheets/site1.xlsx" ]] ||
  fail "the conversion said: $(cat "$work/said")"
/usr/bin/python3 - "$work/sheets/site1.xlsx" <<'PY' || fail "the workbook does not hold the rows"
import sys

import openpyxl

sheet = openpyxl.load_workbook(sys.argv[1])["Sheet1"]
rows = [tuple(c.value for c in row) for row in sheet.iter_rows(max_col=2)]
expected = [("P1 ", "b1 "), ("KB2 ", "MS-02 ")]
if rows != expected:
    sys.exit(f"rows {rows!r}, expected {expected!r}")
PY
echo "run-converter: $bindir/patchsheet-convert $version converted a listing"
