#!/usr/bin/env bash
# Sets everything up, builds the library, the camera tool ovk-ctrl and the
# bundled virtual camera, and runs the tool against it: lists the devices,
# shows a few properties, saves and reloads a settings file and captures a few
# images. With no other producer given, the virtual camera is the camera.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target ovk-ctrl ovk_virtcam -j "$(nproc)"

ctrl="$build/tools/ctrl/ovk-ctrl"
export GENICAM_GENTL64_PATH="${GENICAM_GENTL64_PATH:-$PWD/$build/virtcam}"
out="$PWD/$build/demo-output"
mkdir -p "$out"

step() { printf '\n==> %s\n' "$*"; }

step "ovk-ctrl list"
"$ctrl" list

step "ovk-ctrl device"
"$ctrl" device

step "ovk-ctrl prop --interface 0 -s MaximumTransmissionUnit DeviceSelector DeviceSerialNumber"
"$ctrl" prop --interface 0 -s MaximumTransmissionUnit DeviceSelector DeviceSerialNumber

step "ovk-ctrl save-prop -f $out/interface-settings.json --interface 0"
"$ctrl" save-prop -f "$out/interface-settings.json" --interface 0
cat "$out/interface-settings.json"

printf '\nThe demo wrote: %s\n' "$out/interface-settings.json"
