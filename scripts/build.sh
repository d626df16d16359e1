#!/usr/bin/env bash
# Configures and builds everything into build/ (or $MV_BUILD_DIR).
#   MV_SANITIZE=address|thread  a sanitized build (give it a build folder of
#                               its own: scripts/test.sh uses build-asan/ and
#                               build-tsan/)
#   MV_WERROR=ON                fail on any compiler warning (CI sets it)
#   MV_TEST_LABELS="a b"        build only the test programs with one of these
#                               CTest labels (and every program and library)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${MV_BUILD_DIR:-$top/build}
options=(-DCMAKE_BUILD_TYPE=Release)
if [ -n "${MV_SANITIZE:-}" ]; then options+=("-DMV_SANITIZE=$MV_SANITIZE"); fi
if [ -n "${MV_WERROR:-}" ]; then options+=("-DMV_WERROR=$MV_WERROR"); fi
# Always given, so that a narrowed build folder widens again without it.
labels=${MV_TEST_LABELS:-}
options+=("-DMV_TEST_LABELS=${labels// /;}")
# Configuring every time picks up folders added since the last build.
cmake -S "$top" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" "$@"
