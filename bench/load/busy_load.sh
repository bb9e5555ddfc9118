#!/usr/bin/env bash
# Runs a command beside N busy loops at normal priority (default: one per CPU),
# so that a benchmark can be measured on a loaded machine the same way twice:
#   bench/load/busy_load.sh [-n N] -- build/release/bench/frame_path/ovk_bench_frame_path --benchmark_filter=...
# The loops run exactly as long as the command and are stopped by their process
# ids when it ends (also on Ctrl-C). The command's exit status is returned.
set -euo pipefail
n=$(nproc)
while [ $# -gt 0 ]; do
  case $1 in
    -n) n=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-n N] -- command [args...]" >&2; exit 2; }
pids=()
stop() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap stop EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < n; ++i)); do
  ( trap - EXIT INT TERM; while :; do :; done ) &
  pids+=($!)
done
echo "busy_load: $n busy loops beside: $*" >&2
status=0
"$@" || status=$?
exit $status
