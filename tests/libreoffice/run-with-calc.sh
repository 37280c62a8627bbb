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
program="$1"
readback="$2"
screenshot="${3:-}"

if [[ ! -x /usr/lib/libreoffice/program/soffice ]]; then
  echo "run-with-calc: skipped: LibreOffice is not installed"
  exit 0
fi
if [[ ! -e "$(dirname "$program")/patchsheet_libreoffice.so" ]]; then
  echo "run-with-calc: skipped: patchsheet was built without the LibreOffice SDK"
  exit 0
fi

work="$(mktemp -d)"
xvfb=""
app=""

# The program runs in a session of its own: the office it starts, in a
# process group of its own, is still found by the session id.
session_processes() {
  [[ -n "$app" ]] && ps -eo pid=,sid= | awk -v sid="$app" '$2 == sid { print $1 }'
  return 0
}
cleanup() {
  local pids
  pids="$(session_processes)"
  # shellcheck disable=SC2086
  [[ -n "$pids" ]] && kill -9 $pids 2>/dev/null
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
  echo "run-with-calc: $*" >&2
  [[ -s "$work/app.log" ]] && sed 's/^/  program: /' "$work/app.log" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[[ -s "$work/display" ]] || fail "Xvfb gave no display"
DISPLAY=":$(tr -d '\n' <"$work/display")"
export DISPLAY

seen=""
# Waits up to $1 seconds for a visible window of the program not in $seen.
new_window() {
  local deadline=$((SECONDS + $1)) id
  while ((SECONDS < deadline)); do
    for id in $(xdotool search --onlyvisible --class patchsheet 2>/dev/null); do
      if ! grep -qw "$id" <<<"$seen"; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.2
  done
  return 1
}
visible() {
  xdotool search --onlyvisible --class patchsheet 2>/dev/null | grep -qx "$1"
}
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}
type_into() {
  xdotool mousemove --window "$1" 20 20 windowfocus --sync "$1"
  shift
  xdotool "$@"
}

home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
setsid env -u QT_QPA_PLATFORM PATCHSHEET_SPREADSHEET=libreoffice HOME="$home" \
  XDG_RUNTIME_DIR="$work/runtime" "$program" >"$work/app.log" 2>&1 </dev/null &
app=$!

window="$(timeout 90 xdotool search --sync --onlyvisible --name '^Parse XML File$' | head -n1)" ||
  fail "no 'Parse XML File' window within 90 s"
pgrep -s "$app" -f soffice.bin >/dev/null || fail "no LibreOffice was started"
echo "run-with-calc: window up, LibreOffice running"

# Patches inside the exact export header; blanks kept, text that Calc would
# convert if it were not handed text.
listing="$home/patches.xml"
{
  printf '<BMSSpecialImport>\n<PTMPatchStates version="1.0" count="5895">\n'
  printf '<Patch name="P1" guid="g1" guid_bulletin="h1" bulletin="b1" state="s1"/>\n'
  printf '<Patch name="00123" guid="g2" guid_bulletin="h2" bulletin="1/2" state="s2"/>\n'
  printf '<Patch name="KB2" guid="g3" guid_bulletin="h3" bulletin="MS-02" state="s3"/>\n'
  printf '</PTMPatchStates>\n</BMSSpecialImport>\n'
} >"$listing"

seen="$window"
click 96 32 # LoadText
dialog="$(new_window 20)" || fail "no Open dialog after LoadText"
type_into "$dialog" type --delay 20 "$listing"
for _ in 1 2 3; do
  visible "$dialog" || break
  type_into "$dialog" key Return
  sleep 1
done
visible "$dialog" && fail "the Open dialog did not take the listing's name"
seen="$(xdotool search --onlyvisible --class patchsheet)"
click 96 72  # Parse
click 96 112 # Export to Excel

calc="$(timeout 60 xdotool search --sync --onlyvisible --name 'Book1.*LibreOffice Calc' | head -n1)" ||
  fail "no Calc window with Book1 came into view after Export"
echo "run-with-calc: '$(xdotool getwindowname "$calc")' came into view"
if [[ -n "$screenshot" ]]; then
  sleep 3 # let Calc paint its toolbars and the rows
  import -window "$calc" "$screenshot"
  echo "run-with-calc: picture of the screen in $screenshot"
fi

/usr/bin/python3 "$here/../package/close-window.py" "$window"
question="$(new_window 30)" || fail "no question before the listing is replaced"
echo "run-with-calc: asked '$(xdotool getwindowname "$question")'; answering Yes"
type_into "$question" key alt+y

for _ in $(seq 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the program did not end within 30 s of closing its window"
status=0
wait "$app" || status=$?
((status == 0)) || fail "the program ended with status $status"
sleep 0.5
[[ -z "$(session_processes)" ]] || fail "processes left running: $(ps -o comm= -p "$(session_processes | paste -sd,)")"

/usr/bin/python3 - "$readback" "$listing" <<'PY' || fail "the saved workbook does not hold the exported rows"
import json, subprocess, sys

out = json.loads(subprocess.run(["/usr/bin/python3", sys.argv[1], sys.argv[2]],
                                check=True, capture_output=True, text=True).stdout)
expected = [["P1 ", "b1 "], ["00123 ", "1/2 "], ["KB2 ", "MS-02 "]]
if out["rows"] != expected or not out["all_text"]:
    sys.exit(f"rows {out['rows']!r} (all text: {out['all_text']}), expected {expected!r}")
PY
echo "run-with-calc: exported into Calc, saved over the listing as XML 2003, nothing left running"
