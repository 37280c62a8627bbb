#!/usr/bin/env bash
# Runs a test program on a private X server with Qt's xcb platform, so that
# its windows are real X windows that a window manager's close can reach.
# Usage: under-x.sh <test program> [arguments…]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tag="$(basename "$1")"
# shellcheck source=SCRIPTDIR/../support/xsession.sh
source "$here/../support/xsession.sh"
start_xvfb 1280x800x24
status=0
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
