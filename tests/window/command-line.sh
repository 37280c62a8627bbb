#!/usr/bin/env bash
# The program's own options need no display: --help and --version print and
# exit 0, anything else that is neither an option of Qt's nor a file gets the
# usage line on standard error and exit 2.
# Usage: command-line.sh <patchsheet> <version>
set -euo pipefail
program="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "command-line: $*" >&2
  exit 1
}
usage="Usage: patchsheet [--help] [--version] [LISTING]"

# Runs the program without any display; keeps its status, output and errors.
run() {
  status=0
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" \
    >"$work/out" 2>"$work/err") || status=$?
}

run --help
((status == 0)) || fail "--help ended with $status: $(cat "$work/err")"
[[ "$(head -n1 "$work/out")" == "$usage" ]] || fail "--help begins '$(head -n1 "$work/out")'"
grep -q "Ctrl+O is LoadText" "$work/out" || fail "--help does not name the keys"
[[ ! -s "$work/err" ]] || fail "--help wrote to standard error: $(cat "$work/err")"

run --version
((status == 0)) || fail "--version ended with $status: $(cat "$work/err")"
[[ "$(cat "$work/out")" == "patchsheet $version" ]] || fail "--version says '$(cat "$work/out")'"

for words in "--frobnicate" "-x" "listing.xml --bogus" "-platform"; do
  # shellcheck disable=SC2086  # the words are split on purpose
  run $words
  ((status == 2)) || fail "'$words' ended with $status, not 2: $(cat "$work/err")"
  [[ ! -s "$work/out" ]] || fail "'$words' wrote to standard output: $(cat "$work/out")"
  [[ "$(wc -l <"$work/err")" -eq 2 && "$(head -n1 "$work/err")" == "patchsheet: "* &&
    "$(tail -n1 "$work/err")" == "$usage" ]] ||
    fail "'$words' said: $(cat "$work/err")"
done
echo "command-line: --help, --version and wrong options answered without a display"
