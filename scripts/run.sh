#!/usr/bin/env bash
# The product's main job on an emulated device in ./device (or $MV_DEVICE):
# builds, installs the product, starts the sample server, points the
# product at it, signs in with the sample account, has the sync service sync
# everything and stage the update it finds, and shows what arrived.
#
#   scripts/run.sh           reuse ./device when it exists (a second run
#                            shows the unchanged content answered "not
#                            modified")
#   scripts/run.sh --fresh   start from a new device
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD_DIR:-$top/build}
device=${MV_DEVICE:-$top/device}
cedevice="$build/bin/cedevice"
mvsync="$build/bin/mvsync"

fresh=0
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=1 ;;
    *) echo "usage: scripts/run.sh [--fresh]" >&2; exit 2 ;;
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
if [ ! -f "$product/Mirevo.exe" ]; then
  # The install folder is known by its main program; until that is built an
  # empty file stands in for it.
  : > "$product/Mirevo.exe"
fi
mkdir -p "$product/config" "$product/data/widgets" "$product/data/logs"
[ -f "$product/data/widgets.xml" ] || echo '<subscriptions/>' > "$product/data/widgets.xml"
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
exit "$status"
