#!/usr/bin/env bash
# The product's main job on an emulated device in ./device (or $MV_DEVICE):
# builds, installs the product, starts the sample server, points the
# product at it, signs in with the sample account, has the sync service sync
# everything and stage the update it finds, shows what arrived, and then
# opens the main program on it: in a window of its own when there is a
# display, otherwise on a virtual one, walked through by scripts/browse.sh,
# which saves each screen as a picture; then, headless, scripts/first-start.sh
# walks a new user's first start on a fresh device beside it, where nothing
# was synced before.
#
#   scripts/run.sh           reuse ./device when it exists (a second run
#                            shows the unchanged content answered "not
#                            modified")
#   scripts/run.sh --fresh   start from a new device
#   scripts/run.sh --no-browse   sync only
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD_DIR:-$top/build}
device=${MV_DEVICE:-$top/device}
cedevice="$build/bin/cedevice"
mvsync="$build/bin/mvsync"

fresh=0
browse=1
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=1 ;;
    --no-browse) browse=0 ;;
    *) echo "usage: scripts/run.sh [--fresh] [--no-browse]" >&2; exit 2 ;;
  esac
done

"$top/scripts/build.sh"

if [ "$fresh" = 1 ] && [ -d "$device/state" ]; then
  rm -rf "$device"
fi
if [ ! -d "$device/state" ]; then
  "$cedevice" create "$device" >/dev/null
fi
echo "Device: $device"

# The product, as the device's installer puts it.
"$cedevice" install "$device" >/dev/null
product="$device/fs/Program Files/Mirevo"
key='HKCU\Software\VeltraGroup\Mirevo'
# The category icons a release ships in its support folder, for the
# categories the sample server's catalogue holds.
mkdir -p "$product/support/graphics/categories"
cp -r "$top/devserver/content/categories/." "$product/support/graphics/categories/"
mkdir -p "$product/config" "$product/data/widgets" "$product/data/logs"
"$cedevice" reg set "$device" "$key" PATH --sz '\Program Files\Mirevo' >/dev/null
"$cedevice" reg set "$device" "$key" DATAPATH --sz '\Program Files\Mirevo' >/dev/null
"$cedevice" reg set "$device" "$key" LOGLEVEL --dword 2 >/dev/null
# The installed components, as the setup library records them: the update
# check tells the server these versions.
for component in autorun.exe Mirevo.exe MvInstall.exe MvSyncSvc.exe MvLogger.exe config support; do
  "$cedevice" reg set "$device" "$key\\Versions" "$component" --sz '.95.19.08.4904' >/dev/null
done

# The sample server, for as long as this script runs. It keeps the port of
# the device's last run when that is free, so the addresses the device
# remembers stay the same.
port_file="$device/sample-server-port"
server_out=$(mktemp)
server_pid=
start_server() {
  "$build/bin/mvdevserver" --port "$1" --content "$top/devserver/content" >"$server_out" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    grep -q 'listening on' "$server_out" && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
cleanup() {
  # The service would stay for the next request otherwise.
  "$mvsync" "$device" stop >/dev/null 2>&1 || true
  # The logging program too, with its own control text: it writes what it
  # holds and ends.
  "$cedevice" queue write "$device" Mirevo_LoggingQueue '***exit***' --zero >/dev/null 2>&1 || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$server_out"
}
trap cleanup EXIT
if ! start_server "$(cat "$port_file" 2>/dev/null || echo 0)"; then
  kill "$server_pid" 2>/dev/null || true
  start_server 0 || { cat "$server_out" >&2; exit 1; }
fi
base=$(sed -n 's/^mvdevserver listening on //p' "$server_out")
echo "$base" | sed -n 's|^http://[^:]*:\([0-9]*\)/.*|\1|p' >"$port_file"
echo "Sample server: $base"

# The settings that point the product at it; the fallback account is the
# one a device signs in with before it has an account of its own.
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
echo

status=0
"$mvsync" "$device" signin demo@mirevo.invalid demo || status=1
"$mvsync" "$device" sync all update || status=1
"$mvsync" "$device" show
[ "$browse" = 1 ] || exit "$status"

echo
program='\Program Files\Mirevo\Mirevo.exe'
if [ -n "${DISPLAY:-}" ]; then
  echo "Mirevo.exe opens in a window of its own; close it to end."
  echo "At its first start: Accept, then Options > Sign In with demo@mirevo.invalid / demo."
  CE_DISPLAY=1 "$cedevice" run "$device" "$program" >/dev/null || status=1
else
  echo "Browsing on a virtual display:"
  xvfb-run -a -s "-screen 0 1024x768x24" "$top/scripts/browse.sh" "$device" demo || status=1
  echo
  echo "A new user's first start, on a fresh device of its own:"
  xvfb-run -a -s "-screen 0 1024x768x24" "$top/scripts/first-start.sh" "$device-first-start" \
    "$base" demo || status=1
fi
exit "$status"
