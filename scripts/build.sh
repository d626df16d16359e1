#!/usr/bin/env bash
# Configures and builds everything into build/ (or $MV_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${MV_BUILD_DIR:-$top/build}
# Configuring every time picks up folders added since the last build.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" "$@"
