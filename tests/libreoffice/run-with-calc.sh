#!/usr/bin/env bash
# The real program with LibreOffice Calc, driven as a user would on a private
# X server: LoadText picks a listing in the Open dialog, Parse, "Export to
# Excel" brings a Calc window with the rows into view, closing the window and
# answering Yes saves the workbook over the listing (an .xml file, so XML
# Spreadsheet 2003), and nothing the program started is left running.
# With a file name as third argument, a picture of the Calc window goes there.
# Usage: run-with-calc.sh <program> <readback.py> [screenshot.png]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tag="run-with-calc"
program="$1"
readback="$2"
screenshot="${3:-}"

# shellcheck source=SCRIPTDIR/needcalc.sh
source "$here/needcalc.sh"

# shellcheck source=SCRIPTDIR/officesockets.sh
source "$here/officesockets.sh"
# shellcheck source=SCRIPTDIR/../support/xsession.sh
source "$here/../support/xsession.sh"
start_xvfb 1280x800x24
start_program PATCHSHEET_SPREADSHEET=libreoffice "$program"

wait_for_main_window 90
pgrep -s "$app" -f soffice.bin >/dev/null || fail "no LibreOffice was started"
echo "run-with-calc: window up, LibreOffice running"

# Patches inside the exact export header; blanks kept, text that Calc would
# convert if it were not handed text.
listing="$home/patches.xml"
{
  printf '<BMSSpecialImport>\n<PTMPatchStates version="1.0" count="3">\n'
  printf '<Patch name="P1" guid="g1" guid_bulletin="h1" bulletin="b1" state="s1"/>\n'
  printf '<Patch name="00123" guid="g2" guid_bulletin="h2" bulletin="1/2" state="s2"/>\n'
  printf '<Patch name="KB2" guid="g3" guid_bulletin="h3" bulletin="MS-02" state="s3"/>\n'
  printf '</PTMPatchStates>\n</BMSSpecialImport>\n'
} >"$listing"

load_parse_export "$listing"

calc="$(timeout 60 xdotool search --sync --onlyvisible --name 'Book1.*LibreOffice Calc' | head -n1)" ||
  fail "no Calc window with Book1 came into view after Export"
echo "run-with-calc: '$(xdotool getwindowname "$calc")' came into view"
if [[ -n "$screenshot" ]]; then
  sleep 3 # let Calc paint its toolbars and the rows
  import -window "$calc" "$screenshot"
  echo "run-with-calc: picture of the screen in $screenshot"
fi

# shellcheck disable=SC2046
pipes="$(held_pipe_sockets $(session_processes))"
grep -q "patchsheet-calc-" <<<"$pipes" || fail "the office holds no pipe of ours: '$pipes'"
close_and_agree 30
wait_for_end 30
[[ -z "$(sockets_left "$pipes")" ]] ||
  fail "the office's pipes were left behind: $(sockets_left "$pipes" | xargs)"
echo "run-with-calc: the office's pipes are gone: $(xargs <<<"$pipes")"

/usr/bin/python3 - "$readback" "$listing" <<'PY' || fail "the saved workbook does not hold the exported rows"
import json, subprocess, sys

out = json.loads(subprocess.run(["/usr/bin/python3", sys.argv[1], sys.argv[2]],
                                check=True, capture_output=True, text=True).stdout)
expected = [["P1 ", "b1 "], ["00123 ", "1/2 "], ["KB2 ", "MS-02 "]]
if out["rows"] != expected or not out["all_text"]:
    sys.exit(f"rows {out['rows']!r} (all text: {out['all_text']}), expected {expected!r}")
PY
echo "run-with-calc: exported into Calc, saved over the listing as XML 2003, nothing left running"
