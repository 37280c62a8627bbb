#!/usr/bin/env bash
# The program killed outright (SIGKILL, no clean-up of its own) while it
# drives Calc: the office it started, in a process group of its own, must end
# all the same, and its profile folder go.
# Usage: killed-program.sh <program>
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
tag="killed-program"
# shellcheck source=SCRIPTDIR/needcalc.sh
source "$here/needcalc.sh"

work="$(mktemp -d)"
app=""
offices() {
  [[ -n "$app" ]] && pgrep -f "pipe,name=patchsheet-calc-$app-" || true
}
cleanup() {
  local left
  left="$(offices)"
  # shellcheck disable=SC2086
  [[ -n "$left" ]] && kill -9 $left 2>/dev/null
  [[ -n "$app" ]] && kill -9 "$app" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "killed-program: $*" >&2
  exit 1
}

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen PATCHSHEET_SPREADSHEET=libreoffice \
  HOME="$work" "$program" >"$work/app.log" 2>&1 </dev/null &
app=$!
for _ in $(seq 600); do
  [[ -n "$(offices)" ]] && break
  kill -0 "$app" 2>/dev/null || fail "the program ended on its own: $(cat "$work/app.log")"
  sleep 0.1
done
[[ -n "$(offices)" ]] || fail "no office started within 60 s"
sleep 2 # connected, and the guard in place
profiles=(/tmp/patchsheet-calc-"$app"-*)
[[ -d "${profiles[0]}" ]] || fail "no profile folder for the office"
echo "killed-program: office running: $(offices | xargs); killing the program"

kill -9 "$app"
wait "$app" 2>/dev/null || true
for _ in $(seq 150); do
  [[ -z "$(offices)" && ! -e "${profiles[0]}" ]] && break
  sleep 0.1
done
[[ -z "$(offices)" ]] || fail "the office outlived the program: $(offices | xargs)"
[[ ! -e "${profiles[0]}" ]] || fail "the profile folder ${profiles[0]} was left behind"
app=""
echo "killed-program: the office ended with the program and its profile is gone"
