#!/usr/bin/env bash
# Sets up, builds and runs the product's main job on an emulated device in
# ./device (or $MV_DEVICE).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
build=${MV_BUILD_DIR:-$top/build}
device=${MV_DEVICE:-$top/device}
cedevice="$build/bin/cedevice"

if [ ! -d "$device/state" ]; then
  "$cedevice" create "$device"
fi
echo "Device: $device"
"$cedevice" reg dump "$device"
