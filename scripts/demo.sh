#!/usr/bin/env bash
# Sets everything up and runs the main job. Until the camera tool exists this is
# the C smoke program: a plain C program built against libovkcore that starts
# the library, names pixel formats and reads the last error back.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target ovk_c_smoke -j "$(nproc)"
"$build/tests/ovk_c_smoke"
