#!/usr/bin/env bash
# Starts patchsheet the way the application menu does (the desktop entry's Exec
# line, looked up on PATH) on a private X server, as a new user with an empty
# home, and waits for the "Parse XML File" window.
#   start:  closes the window the way a window manager does and expects the
#           program, and everything it started, to end cleanly.
#   export: with the built-in spreadsheet, loads a listing through the Open
#           dialog, parses, exports, closes the window, agrees to replace the
#           listing, and reads the saved workbook back.
#   calc:   the same with LibreOffice Calc asked for: the rows must come into
#           view in a Calc window, and Calc's save must hold them.
# With a module path as fourth argument, the start also expects the program to
# have loaded that module (the LibreOffice backend, found relative to itself).
# Usage: run-installed.sh start|export|calc <desktop file> <folder holding the program> [module]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tag="run-installed ($1)"
mode="$1"
desktop="$2"
bindir="$3"
module="${4:-}"

# shellcheck source=SCRIPTDIR/../support/xsession.sh
source "$here/../support/xsession.sh"
start_xvfb 1024x768x24

command="$(sed -n 's/^Exec=//p' "$desktop")"
[[ -n "$command" ]] || fail "no Exec line in $desktop"
# Started from the menu, with no file, the entry's %f stands for nothing.
command="${command// %f/}"
# The start goes with whatever the program chooses on this machine, each
# export with the application it names.
choice=(-u PATCHSHEET_SPREADSHEET)
[[ "$mode" == export ]] && choice=(PATCHSHEET_SPREADSHEET=builtin)
[[ "$mode" == calc ]] && choice=(PATCHSHEET_SPREADSHEET=libreoffice)
# With its field code gone, plain word splitting is what a menu does.
# shellcheck disable=SC2086
start_program "${choice[@]}" PATH="$bindir:$PATH" $command
sleep 0.2
[[ "$(ps -o sid= -p "$app" | tr -d ' ')" == "$app" ]] || fail "the program is not in a session of its own"

wait_for_main_window 60
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"
echo "$tag: window '$(xdotool getwindowname "$window")' is up"

if [[ "$mode" == start ]]; then
  # shellcheck disable=SC2046
  echo "$tag: running: $(ps -o comm= -p $(session_processes) | sort -u | xargs)"
  if [[ -n "$module" ]]; then
    grep -qF "$module" "/proc/$app/maps" || fail "the program did not load $module"
    echo "$tag: the program loaded $module"
  fi
  close_window "$window"
  wait_for_end 30
  echo "$tag: started from its menu entry, ended cleanly, left nothing running"
  exit 0
fi

# Two patches inside the exact export header; the saved workbook must hold
# each patch's name beside its bulletin, blanks kept.
listing="$home/patches.txt"
{
  printf '<BMSSpecialImport>\n<PTMPatchStates version="1.0" count="2">\n'
  printf '<Patch name="P1" guid="g1" guid_bulletin="h1" bulletin="b1" state="s1"/>\n'
  printf '<Patch name="KB2" guid="g2" guid_bulletin="h2" bulletin="MS-02" state="s2"/>\n'
  printf '</PTMPatchStates>\n</BMSSpecialImport>\n'
} >"$listing"
cp "$listing" "$work/listing.orig"

load_parse_export "$listing"
if [[ "$mode" == calc ]]; then
  # Had the program fallen back to its built-in spreadsheet (a module that
  # does not load, of another version), no Calc window would show the rows.
  pgrep -s "$app" -f soffice.bin >/dev/null || fail "no LibreOffice was started"
  sheets="$(timeout 60 xdotool search --sync --onlyvisible --name 'Book1.*LibreOffice Calc' |
    head -n1)" || fail "no Calc window with Book1 came into view after Export"
else
  sheets="$(new_window 20)" || fail "no spreadsheet window came into view after Export"
fi
echo "$tag: '$(xdotool getwindowname "$sheets")' came into view"
seen="$seen $sheets"

# Calc's save of the workbook takes longer than the built-in one's.
patience=20
[[ "$mode" == calc ]] && patience=60
close_and_agree "$patience"
wait_for_end "$patience"
cmp -s "$listing" "$work/listing.orig" && fail "the listing was not replaced by the workbook"
cp "$listing" "$work/saved.xlsx"
/usr/bin/python3 - "$work/saved.xlsx" <<'EOF' || fail "the saved workbook does not hold the exported rows"
import sys

import openpyxl

sheet = openpyxl.load_workbook(sys.argv[1])["Sheet1"]
rows = [tuple(c.value for c in row) for row in sheet.iter_rows(max_col=2)]
expected = [("P1 ", "b1 "), ("KB2 ", "MS-02 ")]
if rows != expected:
    sys.exit(f"rows {rows!r}, expected {expected!r}")
EOF
echo "$tag: listing loaded, parsed, exported and saved as its workbook"
