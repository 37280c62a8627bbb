#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the tree it gives.
# Usage: install-tree.sh <build dir> <libdir> [backend file name]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
shift

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
cmake --install "$build" --prefix "$tree/prefix" >/dev/null
"$here/check-tree.sh" "$tree/prefix" "$@"
