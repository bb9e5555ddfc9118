#!/usr/bin/env bash
# Soak and fault campaign: streams several virtual cameras through the public
# C API for [minutes] while a schedule drawn from the seed injects faults, then
# prints one report. Exits non-zero when an invariant broke or the run hung.
# Usage: scripts/soak.sh [minutes] [seed] [ovk-soak options...]   (default: 10 minutes, seed from the clock)
# OVK_SOAK_BUILD names the build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
seed=${2:-$(date +%s)}
shift $(( $# < 2 ? $# : 2 ))
dir=${OVK_SOAK_BUILD:-build/release}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" --target ovk-soak ovk_virtcam >/dev/null
echo "soak: $minutes min, seed $seed"
# The program's own watchdog catches a stalled campaign; this one a stalled teardown.
limit=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 300 }')
exec timeout --kill-after=10 "$limit" "$dir/tools/soak/ovk-soak" --seed "$seed" --minutes "$minutes" "$@"
