#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian's packages.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libspdlog-dev libfmt-dev nlohmann-json3-dev libpugixml-dev
  libpng-dev libjpeg62-turbo-dev libtiff-dev zlib1g-dev libzip-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang llvm libclang-rt-14-dev clang-16 libclang-rt-16-dev
  python3 python3-pil pngcheck libjpeg-turbo-progs libtiff-tools zip unzip jq
  libopencv-imgproc-dev
  # Aravis: a peer measured by the engine and frame-path benchmarks only, never
  # linked into the library or the tests (its pkg-config file needs libusb's).
  libaravis-dev libusb-1.0-0-dev
  util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
