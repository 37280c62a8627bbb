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
# shellcheck source=SCRIPTDIR/officesockets.sh
source "$here/officesockets.sh"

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
# Listening on our pipe, then connected, the guard told of the office's pipes.
for _ in $(seq 600); do
  # shellcheck disable=SC2046
  pipes="$(held_pipe_sockets $(offices))"
  grep -q "patchsheet-calc-$app-" <<<"$pipes" && break
  sleep 0.1
done
grep -q "patchsheet-calc-$app-" <<<"$pipes" || fail "the office opened no pipe of ours"
sleep 2
# shellcheck disable=SC2046
pipes="$(held_pipe_sockets $(offices))"
profiles=(/tmp/patchsheet-calc-"$app"-*)
[[ -d "${profiles[0]}" ]] || fail "no profile folder for the office"
echo "killed-program: office running: $(offices | xargs); killing the program"

kill -9 "$app"
wait "$app" 2>/dev/null || true
for _ in $(seq 150); do
  [[ -z "$(offices)" && ! -e "${profiles[0]}" && -z "$(sockets_left "$pipes")" ]] && break
  sleep 0.1
done
[[ -z "$(offices)" ]] || fail "the office outlived the program: $(offices | xargs)"
[[ ! -e "${profiles[0]}" ]] || fail "the profile folder ${profiles[0]} was left behind"
[[ -z "$(sockets_left "$pipes")" ]] ||
  fail "the office's pipes were left behind: $(sockets_left "$pipes" | xargs)"
app=""
echo "killed-program: the office ended with the program, and its profile and pipes are gone"
