#!/usr/bin/env bash
# Walks a new user's first start of the main program on a fresh device where
# nothing was synced before, through the program's own screens and keys:
# the product installed by the device tool, the terms, the sign-in with the
# sample account, the first-use wizard (the catalogue fetched for it, Daily
# Quote subscribed, the home page organized and the sync schedule kept as
# they are, its final sync), the update the sync found declined, then the
# home page, the Fun category and its widget. Each screen is saved as a
# picture in DEVICE/screens. Needs a display server for the page engine
# (run.sh starts one with xvfb-run) and the sample server running.
#
#   scripts/first-start.sh DEVICE SERVER-BASE-URL PASSWORD
#
# DEVICE is made anew.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD_DIR:-$top/build}
cedevice="$build/bin/cedevice"
device=$1
base=$2
password=$3
shots="$device/screens"

rm -rf "$device"
"$cedevice" create "$device" >/dev/null
"$cedevice" install "$device" >/dev/null
product="$device/fs/Program Files/Mirevo"
mkdir -p "$product/data/logs" "$shots"
"$cedevice" reg set "$device" 'HKCU\Software\VeltraGroup\Mirevo' LOGLEVEL --dword 2 >/dev/null
cat >"$product/config/MVSettings.xml" <<EOF
<veltra>
  <setting>
    <BaseURLWidgets>$base</BaseURLWidgets>
    <BaseURLAds>$base</BaseURLAds>
    <BaseURLSystemUpdate>${base}releases/current</BaseURLSystemUpdate>
    <BaseURLRegistration>${base}users/</BaseURLRegistration>
    <BaseURLViewLog>${base}viewlogs/</BaseURLViewLog>
    <FallbackAccountEmail>guest@mirevo.invalid</FallbackAccountEmail>
    <FallbackAccountPassword>guest</FallbackAccountPassword>
  </setting>
</veltra>
EOF

ui() { "$cedevice" ui "$device" "$@" >/dev/null; }
# The program's window in front: the first top-level one that is neither the
# shell's chrome nor a menu.
front() {
  "$cedevice" ui "$device" list 2>/dev/null |
    grep ' depth=0' | grep ' visible' |
    grep -v -e MS_SIPBUTTON -e HHTaskBar -e menu_worker -e MenuPopup | head -1 | cut -d' ' -f1
}
keys() { "$cedevice" ui "$device" softkeys 2>/dev/null || true; }

# Waits up to 60 s for soft keys holding the text, and, when given, for
# another window in front than the one named.
wait_keys() {
  local key=$1 not=${2:-}
  for _ in $(seq 300); do
    if keys | grep -q -- "\"$key\"" && { [ -z "$not" ] || [ "$(front)" != "$not" ]; }; then
      return 0
    fi
    sleep 0.2
  done
  echo "first-start: the soft key \"$key\" never came" >&2
  "$cedevice" ui "$device" list >&2 || true
  keys >&2
  return 1
}

shot() {
  sleep 1
  ui screenshot "$shots/$1.png"
  echo "  $2: $shots/$1.png"
}

# The left soft key on a screen of the wizard, then the next screen.
continue_to() {
  local page
  page=$(front)
  ui softkey 0
  wait_keys "$1" "$page"
}

"$cedevice" run "$device" '\Program Files\Mirevo\Mirevo.exe' --no-wait >/dev/null
echo "Mirevo.exe started on a new device: $device"

wait_keys Accept
shot 01-terms "the terms at the first start"
ui softkey 0
wait_keys Options
shot 02-account "signing in or a new account"
ui softkey 1
sleep 0.5
ui key 13 # Sign In, the first item
for _ in $(seq 150); do
  "$cedevice" ui "$device" list 2>/dev/null | grep -q 'Dialog "Sign In"' && break
  sleep 0.2
done
ui type demo@mirevo.invalid
ui key 9 # Tab
ui type "$password"
shot 03-sign-in "signing in with the sample account"
ui softkey 0
wait_keys Yes
shot 04-wizard-offer "the offer of the wizard"
ui softkey 0

# The catalogue is fetched for the subscriptions chapter.
wait_keys Continue
shot 05-wizard-start "the wizard, after the catalogue came"
for page in 2 3 4 5; do continue_to Continue; done
continue_to Done
shot 06-subscriptions "the subscriptions screen"
subscriptions=$(front)
ui key 40
ui key 40
ui key 13 # Fun
ui key 13 # Daily Quote
wait_keys Subscribe
shot 07-widget-detail "a widget's detail"
ui softkey 0
for _ in $(seq 150); do [ "$(front)" = "$subscriptions" ] && break; sleep 0.2; done
shot 08-subscribed "Daily Quote subscribed"
ui softkey 0 # Done: the categories
ui softkey 0 # Done
wait_keys Exit "$subscriptions"
continue_to Continue
continue_to Drag
shot 09-organize "organizing the home page"
continue_to Continue
continue_to Continue
continue_to Done
shot 10-schedule "the sync schedule"
continue_to "Sync Now"
shot 11-wizard-end "the wizard's last page"
ui softkey 0
sleep 0.5
shot 12-sync "the first sync"

# The sync's update check found the sample release: declined.
wait_keys Cancel
shot 13-update-offer "the offer of the update the sync found"
ui softkey 1
wait_keys Menu
shot 14-home "the home page after the first sync"
ui key 39
ui key 39
ui key 13
for _ in $(seq 150); do
  "$cedevice" ui "$device" list 2>/dev/null | grep -q '"QLVListCtrl"' && break
  sleep 0.2
done
shot 15-category "the Fun category"
ui key 13
for _ in $(seq 150); do
  "$cedevice" ui "$device" list 2>/dev/null | grep -q PIEHTML && break
  sleep 0.2
done
sleep 2
shot 16-widget "Daily Quote"

# Closing asks for a last OK.
ui close
wait_keys OK
ui softkey 0
for _ in $(seq 50); do
  "$cedevice" ps "$device" | grep -q 'Mirevo\.exe' || break
  sleep 0.2
done
"$cedevice" kill "$device" Mirevo.exe MvSyncSvc.exe MvLogger.exe >/dev/null 2>&1 || true
