#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Given package
# names, installs those instead (scripts/test-arm64.sh names its cross compiler and arm64
# libraries so).
#   bash scripts/deps.sh [package...]
set -euo pipefail

# Debian 12 has every one for arm64 as for amd64, so the commands install them as they are
# on an arm64 machine: each is built for both, but those marked "all", which are built
# once for every processor. (The cross stage's own packages, scripts/test-arm64.sh's, are
# installed on amd64 alone.)
packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libtbb-dev
  qt6-base-dev qt6-multimedia-dev libicu-dev
  qt6-translations-l10n                                # all
  librsvg2-bin desktop-file-utils
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  ocl-icd-opencl-dev pocl-opencl-icd
  opencl-c-headers                                     # all
  fonts-inter fonts-roboto-unhinted                    # all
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
