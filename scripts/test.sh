#!/usr/bin/env bash
# Sets everything up and runs every test: a Release build, then the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and the worker
# pool tests under ThreadSanitizer.
# Usage: scripts/test.sh [release|asan|tsan|fuzz|all]   (default: all)
# "all" ends with a short run of every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# A sanitizer build of the larger tests takes up to 1.5 GiB per compiler
# (0.8 GiB measured for the largest), so the job count follows the memory as
# well as the cores.
mem_jobs=$(awk '/MemAvailable/ { print int($2 / (1.5 * 1024 * 1024)) }' /proc/meminfo)
jobs=$(nproc)
[ "${mem_jobs:-0}" -ge 1 ] && [ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs
what=${1:-all}

bash scripts/install-deps.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

run_suite() {
  local name=$1; shift
  local dir=$root/build/$name
  echo "=== build: $name"
  cmake -S "$root" -B "$dir" -G Ninja -DOVK_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== tests: $name"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error | tee "$dir/ctest.log"
  local total
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
  passed_total=$((passed_total + ${total:-0}))
}
passed_total=0

# One minute of the soak and fault campaign (tools/soak) with a fixed seed in a
# sanitizer build: a leak, a race, a lost buffer, heap growth, a descriptor or
# thread left behind, or a hang (its own watchdog, and timeout around it) fails
# the run. Resident memory gets more slack there than in a Release run: it is
# ruled by AddressSanitizer's quarantine (freed memory held back, up to 256 MiB)
# and ThreadSanitizer's shadow of what the run touches, so there it only catches
# gross growth; leaks are LeakSanitizer's and the heap in use (the sanitizer's
# own count) keeps the Release limit of 1 MiB.
run_soak() {
  local dir=$1 rss_slack_kib=$2
  echo "=== soak: $(basename "$dir"), 60 s, seed 28"
  timeout --kill-after=10 300 "$dir/tools/soak/ovk-soak" --seed 28 --seconds 60 --rss-slack-kib "$rss_slack_kib" \
    > "$dir/soak.log" || { cat "$dir/soak.log"; return 1; }
  grep -A4 -e '^-- buffers' -e '^-- process' -e '^-- violations' "$dir/soak.log"
}

# The threaded tests once more under ThreadSanitizer: the worker pool and
# bands, the Port and shared formula programs, the GenTL consumer, the property
# maps and the virtual camera (only their binaries are built, so this stays short).
run_tsan() {
  local dir=$root/build/tsan
  echo "=== build: tsan"
  cmake -S "$root" -B "$dir" -G Ninja -DOVK_WERROR=$werror -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOVK_SANITIZE=thread -DOVK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target ovk_image_pipeline_tests ovk_virtcam_tests \
    ovk_genicam_tests ovk_gentl_tests ovk_virtcam_all ovk_properties_tests ovk_core_tests ovk_streaming_tests \
    ovk_ctrl_tests ovk_binding_tests ovk-soak
  echo "=== tests: tsan"
  TSAN_OPTIONS=halt_on_error=1 "$dir/lib/image_pipeline/ovk_image_pipeline_tests" \
    --gtest_filter='WorkPool.*:BandSplit.*:BandRunner.*:TransformImage.*:TransformState.*:KernelProviderPath.*:YuvProviderPath.*:PipeOps.BandedRunsEqualOneBand:KernelTonemapThreads.*'
  TSAN_OPTIONS=halt_on_error=1 "$dir/tools/virtcam/ovk_virtcam_tests"
  TSAN_OPTIONS=halt_on_error=1 "$dir/lib/gentl_base/lib/genicam_lib/ovk_genicam_tests" \
    --gtest_filter='PortThreads.*:Evaluation.ThreadsShareOneProgram'
  (cd "$dir" && TSAN_OPTIONS=halt_on_error=1 lib/gentl_base/ovk_gentl_tests)
  (cd "$dir" && TSAN_OPTIONS=halt_on_error=1 src/common/ovk_properties_tests)
  # The registry's first build from several threads runs in a child process.
  TSAN_OPTIONS=halt_on_error=1 "$dir/src/mervandl/ovk_core_tests" \
    --gtest_filter='PluginHost.ConcurrentFirstUseBuildsTheRegistryOnce:DisplayCapi.*'
  # Sinks and the grabber: threaded scenarios, each run under a watchdog so that a hang fails too.
  (cd "$dir" && TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 src/mervandl/ovk_core_tests \
    --gtest_filter='QueueSink*:SnapSink*:SinkThreads*:GrabberThreads*:GrabberTest.SinkCallbacks*:GrabberTest.DeviceLoss*:GrabberTest.AHandler*:GrabberTest.Notices*:*FramePathAllocations*:FutexWord.*:ReceiverSignal.*')
  # The transform source: frames, releases, queries and stops from several threads.
  (cd "$dir" && TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 src/mervandl/ovk_core_tests \
    --gtest_filter='TransformSource*')
  # Whole streams on the virtual camera: conversions, device loss, late releases, two cameras.
  (cd "$dir" && TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 tests/ovk_streaming_tests)
  # A stalled queue sink's listener while the program adds buffers, through the binding.
  (cd "$dir" && TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 tests/ovk_binding_tests \
    --gtest_filter='Cases/QueueSinkBuffers.*')
  # ovk-ctrl's parts on library threads: the firmware wait, stream-test cameras destroyed while streaming or lost.
  TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 "$dir/tools/ctrl/ovk_ctrl_tests"
  # Event threads and device discovery, devices whose last reference goes on one of
  # their own threads, and closes while a handler runs on one; their tests carry
  # watchdogs against hangs.
  TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 "$dir/src/mervandl/ovk_core_tests" \
    --gtest_filter='EventAdapter*:EventTypeNames*:DeviceEnumTest.*:DeviceEnumCApi.*:*DeviceEnumLibraryThreads.*:DeviceLastReference.*:*DeviceCloseDuringCallback.*'
  # Teardowns on the library's own threads: waited for by the exit (each case in processes of
  # its own), by a new enumerator and by an open of the same camera.
  TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 300 "$dir/src/mervandl/ovk_core_tests" \
    --gtest_filter='*LibraryExitTeardown*:*LibraryExitPolledForms*:*DeviceEnumHandover*'
  # The device's stream: 1000 start/stop cycles at full rate per kind of receiver (each test
  # has its own watchdog), buffers released after stop and close, device loss.
  TSAN_OPTIONS=halt_on_error=1 timeout --kill-after=10 900 "$dir/src/mervandl/ovk_core_tests" \
    --gtest_filter='DeviceStreamCycles.*:DeviceStreamTest.*:DeviceSinkStreamTest.*:DeviceInstanceTest.DeviceLoss*:NewBufferPathTest.*'
  # Every camera, path and fault at once.
  TSAN_OPTIONS=halt_on_error=1 run_soak "$dir" 65536
}

case $what in
  release) run_suite release -DCMAKE_BUILD_TYPE=Release ;;
  fuzz) bash scripts/fuzz.sh ;;
  asan)
    run_suite asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVK_SANITIZE=address,undefined -DOVK_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_soak "$root/build/asan" 393216
    ;;
  tsan) run_tsan ;;
  all)
    run_suite release -DCMAKE_BUILD_TYPE=Release
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_suite asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVK_SANITIZE=address,undefined -DOVK_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_soak "$root/build/asan" 393216
    run_tsan
    bash scripts/fuzz.sh 20
    echo "tests: $passed_total passed, 0 failed"
    ;;
  *) echo "usage: $0 [release|asan|tsan|fuzz|all]" >&2; exit 2 ;;
esac
