#!/usr/bin/env bash
# Sets everything up, builds the library, the camera tool ovk-ctrl and the
# bundled virtual camera, and runs the tool against it: lists the devices,
# shows a few properties, saves and reloads a settings file, captures a few
# images and streams two cameras for two seconds. With no other producer
# given, the virtual camera is the camera.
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

# The virtual camera keeps its settings between calls, like a powered camera.
export OVK_VIRTCAM_SCENARIO='{"keep_settings": true}'
cam=31000001

step "ovk-ctrl prop -s $cam Width PixelFormat ExposureTime"
"$ctrl" prop -s "$cam" Width PixelFormat ExposureTime

step "ovk-ctrl save-prop -f $out/settings.json $cam"
"$ctrl" save-prop -f "$out/settings.json" "$cam"

step "ovk-ctrl prop $cam ExposureTime=100, then load-prop -f $out/settings.json $cam"
"$ctrl" prop "$cam" ExposureTime=100
"$ctrl" load-prop -f "$out/settings.json" "$cam"
"$ctrl" prop -s "$cam" ExposureTime

step "ovk-ctrl image -f '$out/image-{:02}.png' --count 3 --type png $cam"
"$ctrl" image -f "$out/image-{:02}.png" --count 3 --type png "$cam"

step "ovk-ctrl stream-test $cam 31000002 --interval 2 --once"
"$ctrl" stream-test "$cam" 31000002 --interval 2 --once

printf '\nThe demo wrote:\n'
printf '    %s\n' "$out/settings.json" "$out"/image-*.png
