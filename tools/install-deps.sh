#!/usr/bin/env bash
# Installs what the build needs, from Debian's packages, only when missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev libusb-1.0-0-dev libkissfft-dev
  libsqlite3-dev qt6-base-dev qt6-multimedia-dev zlib1g-dev libpng-dev libjpeg-dev
  clang libclang-rt-14-dev libfuzzer-14-dev libfftw3-dev xvfb xauth poppler-utils python3 fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi
