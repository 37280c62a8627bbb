# shellcheck shell=bash
# shellcheck disable=SC2154  # $tag is set by the script that sources this file
# Shared by the scripts that drive the real program on a private X server, as
# a user would. Source it after setting `tag` (the prefix of every message).
# It makes a scratch folder $work (removed at exit), starts Xvfb on a free
# display, and ends everything the program started when the script ends.

work="$(mktemp -d)"
xvfb=""
app=""
window=""
seen=""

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
  echo "$tag: $*" >&2
  [[ -s "$work/app.log" ]] && sed 's/^/  program: /' "$work/app.log" >&2
  exit 1
}

# Starts Xvfb with the screen size $1; it picks a free display itself, so
# parallel test runs do not collide.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [[ -s "$work/display" ]] || fail "Xvfb gave no display"
  DISPLAY=":$(tr -d '\n' <"$work/display")"
  export DISPLAY
}

# Starts the command "$@" in a session of its own, as a new user with an empty
# home in $home. Leading "-u NAME" and then NAME=VALUE words go to env first.
start_program() {
  local unset=(-u QT_QPA_PLATFORM)
  while [[ "${1:-}" == -u ]]; do
    unset+=("$1" "$2")
    shift 2
  done
  home="$work/home"
  mkdir -p "$home" "$work/runtime"
  chmod 700 "$work/runtime"
  setsid env "${unset[@]}" HOME="$home" XDG_RUNTIME_DIR="$work/runtime" "$@" \
    >"$work/app.log" 2>&1 </dev/null &
  app=$!
}

# Waits up to $1 seconds for the main window and keeps its id in $window.
wait_for_main_window() {
  window="$(timeout "$1" xdotool search --sync --onlyvisible --name '^Parse XML File$' | head -n1)" ||
    fail "no 'Parse XML File' window within $1 s"
  seen="$window"
}

# Waits up to $1 seconds for a visible top-level window of the program that is
# not among the ids in $seen, and prints its id.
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
close_window() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/close-window.py" "$1"
}

# LoadText, the listing's path typed into the Open dialog, Parse, Export to Excel.
load_parse_export() {
  click 96 32 # LoadText
  local dialog
  dialog="$(new_window 20)" || fail "no Open dialog after LoadText"
  type_into "$dialog" type --delay 20 "$1"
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
}

# Closes the main window and answers Yes to the question before the listing is replaced.
close_and_agree() {
  close_window "$window"
  local question
  question="$(new_window "$1")" || fail "no question before the listing is replaced"
  echo "$tag: asked '$(xdotool getwindowname "$question")'; answering Yes"
  type_into "$question" key alt+y
}

# Waits up to $1 seconds for the program to end, then expects a clean exit
# with nothing it started left running.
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
  [[ -z "$(session_processes)" ]] || fail "processes left running: $(session_processes | xargs)"
}
