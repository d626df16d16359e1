#!/usr/bin/env bash
# Sets up, builds and runs every test, in passes:
#   plain  in build/ (or $MV_BUILD_DIR), built as the product ships;
#   whole  the same build's test programs each run whole, every case in
#          one process, so that a case that leaves something behind for
#          the next fails too;
#   asan   in build-asan/, every program built with AddressSanitizer,
#          LeakSanitizer and UndefinedBehaviorSanitizer: a memory fault,
#          a leak or undefined behaviour in a test or in any program it
#          starts fails the run;
#   tsan   in build-tsan/, the threaded libraries' tests under
#          ThreadSanitizer: a data race or a lock order inversion fails
#          the run.
# MV_TEST_PASSES names the passes to run (default all four), e.g.
# MV_TEST_PASSES=plain scripts/test.sh. Extra arguments go to ctest (for
# example: scripts/test.sh -R Registry).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
passes=${MV_TEST_PASSES:-plain whole asan tsan}
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# The libraries that run threads of their own, and their processes.
tsan_labels='core server sync mvsyncsvc devserver'

# Tests of windows and of the HTML view need an X server; the others run
# headless. One virtual display serves the whole run.
with_display() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  else
    "$@"
  fi
}

run_ctest() {
  local build=$1
  shift
  (cd "$build" && with_display ctest --output-on-failure -j "$jobs" "$@")
}

run_whole() {
  with_display python3 "$top/scripts/whole.py" "$1" "$jobs"
}

# Reports that no test program collected: those of programs that ended after
# the test that started them (the device server stays a few seconds after its
# last client). Waits for such programs first.
leftover_reports() {
  local reports=$1 waited=0
  while grep -qsF -- "log_path=$reports/" /proc/[0-9]*/environ && [ $waited -lt 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  local found=1 file
  while IFS= read -r -d '' file; do
    echo "---- sanitizer report no test collected: $file"
    cat "$file"
    found=0
  done < <(find "$reports" -type f ! -name '*.reported' -print0 2>/dev/null)
  return $found
}

run_pass() {
  local pass=$1
  shift
  local build sanitize="" labels="" extra=()
  case "$pass" in
    plain | whole) build=${MV_BUILD_DIR:-$top/build} ;;
    asan) build=$top/build-asan sanitize=address ;;
    tsan)
      build=$top/build-tsan sanitize=thread labels=$tsan_labels
      extra=(-L "^(${tsan_labels// /|})\$")
      ;;
    *) echo "unknown test pass '$pass' (plain, whole, asan, tsan)" >&2; return 2 ;;
  esac
  local start=$SECONDS status=0
  echo "== $pass: building in $build"
  MV_BUILD_DIR=$build MV_SANITIZE=$sanitize MV_TEST_LABELS=$labels "$top/scripts/build.sh" || return 1
  echo "== $pass: built in $((SECONDS - start)) s; testing"
  start=$SECONDS
  if [ "$pass" = whole ]; then
    run_whole "$build" || status=1
  elif [ -z "$sanitize" ]; then
    run_ctest "$build" "${extra[@]}" "$@" || status=1
  else
    local reports=$build/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    # Everything runs several times slower here, and a test that waits on
    # programs can lose a race it never loses elsewhere: a failed test runs
    # once more before it fails the pass; both runs stay in the output.
    run_ctest "$build" --repeat until-pass:2 "${extra[@]}" "$@" || status=1
    if leftover_reports "$reports"; then status=1; fi
    # A second run never hides a finding: any report a test collected, and
    # any a test program wrote of itself, fails the pass.
    if find "$reports" -type f -name '*.reported' 2>/dev/null | grep -q .; then
      echo "---- sanitizer reports that tests collected (retried ones included):"
      find "$reports" -type f -name '*.reported' -exec cat {} +
      status=1
    fi
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:' \
      "$build/Testing/Temporary/LastTest.log" 2>/dev/null; then
      echo "---- a test program's own sanitizer report (see $build/Testing/Temporary/LastTest.log)"
      status=1
    fi
  fi
  echo "== $pass: tested in $((SECONDS - start)) s"
  return $status
}

failed=()
for pass in $passes; do
  run_pass "$pass" "$@" || failed+=("$pass")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
