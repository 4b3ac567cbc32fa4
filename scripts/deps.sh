#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Given package
# names, installs those instead (scripts/test-arm64.sh names its cross compiler and arm64
# libraries so).
#   bash scripts/deps.sh [package...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libtbb-dev
  qt6-base-dev qt6-multimedia-dev libicu-dev
  qt6-translations-l10n librsvg2-bin desktop-file-utils
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd
  fonts-inter fonts-roboto-unhinted
)
if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
