#!/usr/bin/env bash
# Installs what the build, the tests and the run need on a Debian 12 machine.
# Only missing packages are installed, so a second call is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsodium-dev libtinyxml-dev libminizip-dev zlib1g-dev
  libcurl4-openssl-dev
  libssl-dev
  libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev libgtk-3-dev
  libwebkit2gtk-4.1-dev
  fonts-dejavu-core fonts-dejavu-extra fontconfig
  xvfb xauth
  python3 curl unzip zip
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
