#!/usr/bin/env bash
# Starts patchsheet the way the application menu does (the desktop entry's Exec
# line, looked up on PATH) on a private X server, as a new user with an empty
# home, and waits for the "Parse XML File" window.
#   start:  closes the window the way a window manager does and expects the
#           program, and everything it started, to end cleanly.
#   export: with the built-in spreadsheet, loads a listing through the Open
#           dialog, parses, exports, closes the window, agrees to replace the
#           listing, and reads the saved workbook back.
# With a module path as fourth argument, the start also expects the program to
# have loaded that module (the LibreOffice backend, found relative to itself).
# Usage: run-installed.sh start|export <desktop file> <folder holding the program> [module]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mode="$1"
desktop="$2"
bindir="$3"
module="${4:-}"

work="$(mktemp -d)"
xvfb=""
app=""

# The program runs in a session of its own, so whatever it starts (an office
# in its own process group, say) is still found by the session id.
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
  echo "run-installed ($mode): $*" >&2
  [[ -s "$work/app.log" ]] && sed 's/^/  program: /' "$work/app.log" >&2
  exit 1
}

# Xvfb picks a free display itself, so parallel test runs do not collide.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[[ -s "$work/display" ]] || fail "Xvfb gave no display"
DISPLAY=":$(tr -d '\n' <"$work/display")"
export DISPLAY

# Waits up to $1 seconds for a visible top-level window of the program that is
# not among the ids in $seen, and prints its id.
seen=""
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
# Clicks at a point of the main window (pixels from its top-left corner).
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}
# Types into a window: pointer over it and input focus on it, then real key events.
type_into() {
  xdotool mousemove --window "$1" 20 20 windowfocus --sync "$1"
  shift
  xdotool "$@"
}
# Asks a window to close, as a window manager does when its close button is clicked.
close() {
  /usr/bin/python3 "$here/close-window.py" "$1"
}
wait_for_end() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2>/dev/null && fail "the program did not end within $1 s of closing its window"
  local status=0
  wait "$app" || status=$?
  ((status == 0)) || fail "the program ended with status $status"
  sleep 0.5
  [[ -z "$(session_processes)" ]] || fail "processes left running: $(session_processes)"
}

command="$(sed -n 's/^Exec=//p' "$desktop")"
[[ -n "$command" ]] || fail "no Exec line in $desktop"
home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
# The export is checked with the built-in spreadsheet, the start with whatever
# the program chooses on this machine.
choice=(-u PATCHSHEET_SPREADSHEET)
[[ "$mode" == export ]] && choice=(PATCHSHEET_SPREADSHEET=builtin)
environment=(-u QT_QPA_PLATFORM "${choice[@]}"
  HOME="$home" XDG_RUNTIME_DIR="$work/runtime" PATH="$bindir:$PATH")
# The Exec line carries no field codes, so plain word splitting is what a menu does.
# shellcheck disable=SC2086
setsid env "${environment[@]}" $command >"$work/app.log" 2>&1 </dev/null &
app=$!
sleep 0.2
[[ "$(ps -o sid= -p "$app" | tr -d ' ')" == "$app" ]] || fail "the program is not in a session of its own"

window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Parse XML File$' | head -n1)" ||
  fail "no 'Parse XML File' window within 60 s"
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"
echo "run-installed ($mode): window '$(xdotool getwindowname "$window")' is up"

if [[ "$mode" == start ]]; then
  # shellcheck disable=SC2046
  echo "run-installed ($mode): running: $(ps -o comm= -p $(session_processes) | sort -u | xargs)"
  if [[ -n "$module" ]]; then
    grep -qF "$module" "/proc/$app/maps" || fail "the program did not load $module"
    echo "run-installed ($mode): the program loaded $module"
  fi
  close "$window"
  wait_for_end 30
  echo "run-installed ($mode): started from its menu entry, ended cleanly, left nothing running"
  exit 0
fi

# Two patches inside the exact export header; the saved workbook must hold
# each patch's name beside its bulletin, blanks kept.
listing="$home/patches.txt"
{
  printf '<BMSSpecialImport>\n<PTMPatchStates version="1.0" count="5895">\n'
  printf '<Patch name="P1" guid="g1" guid_bulletin="h1" bulletin="b1" state="s1"/>\n'
  printf '<Patch name="KB2" guid="g2" guid_bulletin="h2" bulletin="MS-02" state="s2"/>\n'
  printf '</PTMPatchStates>\n</BMSSpecialImport>\n'
} >"$listing"
cp "$listing" "$work/listing.orig"

seen="$window"
click 96 32 # LoadText
dialog="$(new_window 20)" || fail "no Open dialog after LoadText"
type_into "$dialog" type --delay 20 "$listing"
# A Return may first go to the name completer's list; a second one accepts.
for _ in 1 2 3; do
  visible "$dialog" || break
  type_into "$dialog" key Return
  sleep 1
done
visible "$dialog" && fail "the Open dialog did not take the listing's name"
seen="$(xdotool search --onlyvisible --class patchsheet)"
click 96 72  # Parse
click 96 112 # Export to Excel
sheets="$(new_window 20)" || fail "no spreadsheet window came into view after Export"
echo "run-installed ($mode): '$(xdotool getwindowname "$sheets")' came into view"
seen="$seen $sheets"

close "$window"
question="$(new_window 20)" || fail "no question before the listing is replaced"
echo "run-installed ($mode): asked '$(xdotool getwindowname "$question")'; answering Yes"
type_into "$question" key alt+y
wait_for_end 30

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
echo "run-installed ($mode): listing loaded, parsed, exported and saved as its workbook"
