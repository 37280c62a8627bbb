#!/usr/bin/env bash
# Starts patchsheet the way the application menu does (the desktop entry's Exec
# line, looked up on PATH) on a private X server, as a new user with an empty
# home, waits for the "Parse XML File" window, closes it the way a window
# manager does, and expects the program to end cleanly.
# Usage: run-installed.sh <desktop file> <folder holding the program>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
desktop="$1"
bindir="$2"

work="$(mktemp -d)"
xvfb=""
app=""
cleanup() {
  for pid in $app $xvfb; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "run-installed: $*" >&2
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
export DISPLAY=":$(tr -d '\n' <"$work/display")"

command="$(sed -n 's/^Exec=//p' "$desktop")"
[[ -n "$command" ]] || fail "no Exec line in $desktop"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# The Exec line carries no field codes, so plain word splitting is what a menu does.
# shellcheck disable=SC2086
env -u QT_QPA_PLATFORM HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PATH="$bindir:$PATH" \
  $command >"$work/app.log" 2>&1 &
app=$!

window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Parse XML File$' | head -n1)" ||
  fail "no 'Parse XML File' window within 30 s"
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"
echo "run-installed: window $window '$(xdotool getwindowname "$window")' is up"

/usr/bin/python3 "$here/close-window.py" "$window"
for _ in $(seq 200); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the program did not end within 20 s of closing its window"
status=0
wait "$app" || status=$?
app=""
((status == 0)) || fail "the program ended with status $status"
echo "run-installed: the program started from its menu entry and ended cleanly"
