#pragma once
// The measuring window of the frame-path benchmarks (ours and the peers'): a
// warm-up, then a window of frames over which process CPU, wall time, heap
// allocations and voluntary context switches are taken, marked from the thread
// that pops the frames.
//
//   cpu_us/frame   process CPU (every thread, the camera's included) per frame
//   frames/s       frames popped per second of wall time
//   allocs/frame   heap allocations through operator new of the whole process
//                  per frame (counting_allocator.h)
//   waits/frame    voluntary context switches of the process per frame: every
//                  thread that blocks and is woken again counts one
//   preempted/frame  involuntary context switches of the process per frame: a
//                  thread that had to give its core to another (a loaded machine)
//   made/frame     frames the camera made per frame popped, where the benchmark
//                  can count them: above 1 when frames were dropped on the way

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "counting_allocator.h"

namespace ovk_bench {

struct FrameMark {
    double cpu_us = 0;
    uint64_t allocations = 0;
    long switches = 0;
    long preemptions = 0;
    std::chrono::steady_clock::time_point time;

    static FrameMark now()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return {double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3, heap_allocations(), u.ru_nvcsw, u.ru_nivcsw,
                std::chrono::steady_clock::now()};
    }
};

struct FrameWindow {
    uint64_t warm_up = 0;
    uint64_t measured = 0;
    uint64_t popped = 0; // popping thread only
    FrameMark begin, end;
    // Optional: the frames the camera made so far, read just outside the window.
    uint64_t (*frames_made)(void* context) = nullptr;
    void* frames_made_context = nullptr;
    uint64_t made_begin = 0, made_end = 0;
    std::atomic<bool> done{false};

    // On the popping thread, once per frame.
    void frame_popped()
    {
        ++popped;
        if (popped == warm_up) {
            if (frames_made)
                made_begin = frames_made(frames_made_context);
            begin = FrameMark::now();
        } else if (popped == warm_up + measured) {
            end = FrameMark::now();
            if (frames_made)
                made_end = frames_made(frames_made_context);
            done.store(true, std::memory_order_release);
        }
    }

    // Whether the whole window came within a minute; longer means the path is broken.
    bool wait() const
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done.load(std::memory_order_acquire);
    }

    // The window's time and counters; allocations only where operator new sees them.
    void report(benchmark::State& state, bool with_allocations) const
    {
        if (!done.load(std::memory_order_acquire))
            return;
        const double frames = double(measured);
        const double seconds = std::chrono::duration<double>(end.time - begin.time).count();
        state.SetIterationTime(seconds);
        state.counters["cpu_us/frame"] = (end.cpu_us - begin.cpu_us) / frames;
        state.counters["frames/s"] = frames / seconds;
        if (with_allocations)
            state.counters["allocs/frame"] = double(end.allocations - begin.allocations) / frames;
        state.counters["waits/frame"] = double(end.switches - begin.switches) / frames;
        state.counters["preempted/frame"] = double(end.preemptions - begin.preemptions) / frames;
        if (frames_made)
            state.counters["made/frame"] = double(made_end - made_begin) / frames;
    }
};

// The cases every frame-path benchmark runs: 64x64 and 640x480, free-running
// (fps 0) and at 1000 frames/s, each with the benchmark's own variant 0 and 1.
inline void frame_path_cases(benchmark::internal::Benchmark* b, const char* variant)
{
    b->ArgNames({"w", "h", "fps", variant})
        ->ArgsProduct({{64}, {64}, {0, 1000}, {0, 1}})
        ->ArgsProduct({{640}, {480}, {0, 1000}, {0, 1}})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace ovk_bench
