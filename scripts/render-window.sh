#!/usr/bin/env bash
# Renders the window as it looks at start into a PNG (default docs/window.png),
# without a display: builds the render-window tool and runs it on Qt's
# offscreen platform in an empty directory, so no settings file is read.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORL_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/docs/window.png}")

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build"
cmake --build "$build" --target render-window -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$(dirname "$out")"
(cd "$scratch" && QT_QPA_PLATFORM=offscreen "$build/main/render-window" "$out")
echo "wrote $out"
