#!/usr/bin/env bash
# A close asked for while an export into LibreOffice Calc runs, as a window
# manager asks it, once the export's progress dialog shows: it is put off, and
# once the export has ended the close asks its question (Yes replaces the
# listing with the workbook, every exported row in it). The listing is large
# enough that the export runs on for a while after the dialog shows.
# Usage: close-during-export.sh <program>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tag="close-during-export"
program="$1"
patches=250000

# shellcheck source=SCRIPTDIR/needcalc.sh
source "$here/needcalc.sh"

# shellcheck source=SCRIPTDIR/../support/xsession.sh
source "$here/../support/xsession.sh"
start_xvfb 1280x800x24

listing="$work/patches.xml"
/usr/bin/python3 - "$listing" "$patches" <<'PY'
import sys

path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="") as f:
    f.write('<BMSSpecialImport>\r\n<PTMPatchStates version="1.0" count="%d">\r\n' % count)
    f.writelines('<Patch name="P%d" guid="g" guid_bulletin="h" bulletin="MS%d" state="s"/>\r\n'
                 % (i, i) for i in range(count))
    f.write('</PTMPatchStates>\r\n</BMSSpecialImport>\r\n')
PY

# The listing given on the command line, so that no Open dialog is needed.
start_program PATCHSHEET_SPREADSHEET=libreoffice "$program" "$listing"
wait_for_main_window 90
showing() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -q .
}

click 96 72 # Parse
# A click while Parse still runs does nothing (on two cores it may well still
# run, its own dialog not yet shown), so Export is clicked again until its
# progress dialog shows; a click during the export does nothing either.
dialog=""
for _ in $(seq 45); do
  click 96 112 # Export to Excel
  if dialog="$(timeout 2 xdotool search --sync --onlyvisible --name '^Export to Excel$' |
    head -n1)" && [[ -n "$dialog" ]]; then
    break
  fi
done
[[ -n "$dialog" ]] || fail "no progress dialog within 90 s of Export"
close_window "$window"
showing '^Export to Excel$' ||
  fail "the export ended before the close was sent: the listing is too small to show the fault"
echo "$tag: closed the window while the export ran"

# No question while the export runs; the close's question once it has ended.
question=""
for _ in $(seq 1800); do
  question="$(xdotool search --onlyvisible --name '^Save$' 2>/dev/null | head -n1)" || true
  if [[ -n "$question" ]]; then
    showing '^Export to Excel$' && fail "the close asked its question before the export ended"
    break
  fi
  showing '^Export to Excel$' || break
  sleep 0.1
done
if [[ -z "$question" ]]; then
  question="$(timeout 30 xdotool search --sync --onlyvisible --name '^Save$' | head -n1)" ||
    fail "the export ended, but the close asked nothing within 30 s: the close was lost"
fi
kill -0 "$app" 2>/dev/null || fail "the program ended without asking"
echo "$tag: asked '$(xdotool getwindowname "$question")' after the export; answering Yes"
type_into "$question" key alt+y
wait_for_end 60

rows="$(grep -o '<Row' "$listing" | wc -l)"
((rows == patches)) || fail "the saved workbook holds $rows rows, not $patches"
echo "$tag: the close was put off until the export ended; $rows rows saved over the listing"
