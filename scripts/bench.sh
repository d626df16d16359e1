#!/usr/bin/env bash
# Builds and runs the benchmarks; each measures our code beside a reference
# tool in the same run and prints the ratio. Arguments name the benchmarks to
# run (default: all of build/bench).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" --target benchmarks
build=${MV_BUILD_DIR:-$top/build}
if [ $# -eq 0 ]; then
  set -- $(find "$build/bench" -maxdepth 1 -type f -executable -printf '%f\n' | sort)
fi
for bench in "$@"; do
  echo "== $bench"
  "$build/bench/$bench"
done
