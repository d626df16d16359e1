#!/usr/bin/env bash
# Walks the main program through a short visit on a device where the sync
# service has already brought the content, without a screen: the first start
# (terms, sign-in with the sample account, no wizard), the home page, the
# first category and its first widget. Each screen is saved as a picture in
# DEVICE/screens. Needs a display server for the page engine (run.sh starts
# one with xvfb-run).
#
#   scripts/browse.sh DEVICE PASSWORD
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD_DIR:-$top/build}
cedevice="$build/bin/cedevice"
device=$1
password=$2
shots="$device/screens"
mkdir -p "$shots"

ui() { "$cedevice" ui "$device" "$@" >/dev/null; }
windows() { "$cedevice" ui "$device" list 2>/dev/null | grep ' visible ' || true; }

# Waits up to 30 s for a visible window whose line matches one of the
# patterns; prints the first pattern that matched.
wait_for() {
  for _ in $(seq 150); do
    local now
    now=$(windows)
    for pattern in "$@"; do
      if grep -q -- "$pattern" <<<"$now"; then
        echo "$pattern"
        return 0
      fi
    done
    sleep 0.2
  done
  echo "browse: the main program never showed: $*" >&2
  windows >&2
  return 1
}

shot() {
  sleep 1
  ui screenshot "$shots/$1.png"
  echo "  $2: $shots/$1.png"
}

home='"NavBar"'
terms='Dialog "Mirevo"'
"$cedevice" run "$device" '\Program Files\Mirevo\Mirevo.exe' --no-wait >/dev/null
echo "Mirevo.exe started"

if [ "$(wait_for "$home" "$terms")" = "$terms" ]; then
  shot first-start-terms "the terms at the first start"
  ui softkey 0
  wait_for 'Dialog "My Account"' >/dev/null
  ui softkey 1
  ui choose 40107  # Options > Sign In
  wait_for 'Dialog "Sign In"' >/dev/null
  ui type "$password"
  shot first-start-sign-in "signing in"
  ui softkey 0
  # Asked whether to go through the wizard: no.
  wait_for 'Dialog "Mirevo"' >/dev/null
  ui softkey 1
  wait_for "$home" >/dev/null
fi
shot home "the home page"
ui key 13
wait_for '"QLVListCtrl"' >/dev/null
shot category "the first category"
ui key 13
wait_for 'PIEHTML' >/dev/null
sleep 2
shot widget "its first widget"
# Closing asks for a last OK.
ui close
wait_for 'Dialog "Mirevo"' >/dev/null
ui softkey 0
for _ in $(seq 50); do
  "$cedevice" ps "$device" | grep -q 'Mirevo\.exe' || exit 0
  sleep 0.2
done
echo "browse: Mirevo.exe did not end; ending it" >&2
"$cedevice" kill "$device" Mirevo.exe >/dev/null
