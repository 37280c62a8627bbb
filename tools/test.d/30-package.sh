#!/usr/bin/env bash
# Packaging: the Debian package builds, holds the right files, installs, starts
# from its menu entry and removes cleanly.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
exec timeout 900 bash "$root/tests/package/package.sh" "$root"
