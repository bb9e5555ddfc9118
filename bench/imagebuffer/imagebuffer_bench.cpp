// Buffer-pool cycles, same-format copies and writer throughput.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "ovkcore.h"

namespace {

// Measures what the ovk C library costs for pooled buffer reuse, same-format image copies and
// saving images to files. The benchmarks that call the library open it with Library before they
// create a handle, so images are released before the library is shut down. Image joins a pixel
// vector with the handle wrapped around it, and CountingAllocator counts the allocations a pool
// asks for. A plain memcpy run over the same number of bytes gives the copy benchmark its
// reference.
constexpr OVK_PIXEL_FORMAT Mono8 = 0x01080001;
constexpr OVK_PIXEL_FORMAT BGRa8 = 0x02200017;

struct Library {
    Library() { ovk_init_library(nullptr); }
    ~Library() { ovk_exit_library(); }
};

struct CountingAllocator {
    int64_t allocations = 0;
    // The returned struct keeps a raw pointer to this object, so the allocator must stay in place
    // and outlive the pool that uses it.
    OVK_ALLOCATOR_CALLBACKS callbacks()
    {
        OVK_ALLOCATOR_CALLBACKS cb{};
        // Alignment is raised to at least 64 and the size rounded up to a multiple of 64, so 100
        // bytes become 128.
        cb.allocate_buffers = [](void* ctx, size_t size, size_t alignment, void** ptr, void** user) {
            ++static_cast<CountingAllocator*>(ctx)->allocations;
            *ptr = std::aligned_alloc(alignment < 64 ? 64 : alignment, (size + 63) / 64 * 64);
            *user = nullptr;
            return *ptr != nullptr;
        };
        cb.free_buffer = [](void*, void* ptr, void*) { std::free(ptr); };
        cb.context = this;
        return cb;
    }
};

void BM_PoolGetReleaseCacheHit(benchmark::State& state)
{
    Library lib;
    CountingAllocator counting;
    OVK_BUFFER_POOL_CONFIG cfg{4, 0, counting.callbacks()};
    OVK_BUFFER_POOL* pool = nullptr;
    ovk_bufferpool_create(&pool, &cfg);
    const OVK_IMAGE_TYPE type{Mono8, 1920, 1080};
    OVK_IMAGE_BUFFER* buf = nullptr;
    ovk_bufferpool_get_buffer(pool, &type, nullptr, &buf); // fills the cache
    ovk_imagebuffer_unref(buf);
    // Taken after the first get, so the counter covers the timed loop alone and stays 0 while each
    // get there is served from the cache.
    const int64_t before = counting.allocations;
    for (auto _ : state) {
        ovk_bufferpool_get_buffer(pool, &type, nullptr, &buf);
        benchmark::DoNotOptimize(buf);
        ovk_imagebuffer_unref(buf);
    }
    state.counters["allocations"] = double(counting.allocations - before);
    ovk_bufferpool_unref(pool);
}
BENCHMARK(BM_PoolGetReleaseCacheHit);

struct Image {
    std::vector<uint8_t> memory;
    OVK_IMAGE_BUFFER* handle = nullptr;
    Image(OVK_PIXEL_FORMAT format, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
        : memory(size_t(width) * height * bytes_per_pixel)
    {
        // A slanted ramp plus a small ripple, wrapped to 8 bits. In a 4096-wide Mono8 image, row
        // 24, column 160 gives 160/16 + 24/12 + 98464%7 = 10 + 2 + 2 = 14.
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = uint8_t((i / bytes_per_pixel) % width / 16 + (i / bytes_per_pixel / width) / 12 + i % 7);
        const OVK_IMAGE_TYPE type{format, width, height};
        ovk_imagebuffer_wrap_memory(&handle, memory.data(), memory.size(), ptrdiff_t(width * bytes_per_pixel), &type,
                                    nullptr, nullptr);
    }
    // The destructor body runs before members are destroyed, so the handle goes while the memory
    // it wraps still exists.
    ~Image() { ovk_imagebuffer_unref(handle); }
};

void BM_CopySameFormat(benchmark::State& state)
{
    Library lib;
    // The argument is both the bytes per pixel and the format choice: 1 picks Mono8, 4 picks
    // BGRa8.
    const OVK_PIXEL_FORMAT format = state.range(0) == 1 ? Mono8 : BGRa8;
    Image src(format, 4096, 3000, uint32_t(state.range(0))), dst(format, 4096, 3000, uint32_t(state.range(0)));
    for (auto _ : state) {
        bool ok = ovk_imagebuffer_copy(src.handle, dst.handle, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.memory.size()));
}
BENCHMARK(BM_CopySameFormat)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state)
{
    // Both vectors are filled here, so their pages are already mapped when timing starts.
    std::vector<uint8_t> src(size_t(4096) * 3000 * size_t(state.range(0)), 1), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values index names in BM_Writer and travel as benchmark arguments, so both orders must
// agree.
enum Format { bmp, png, jpeg, tiff };

void BM_Writer(benchmark::State& state)
{
    Library lib;
    const auto kind = Format(state.range(0));
    const uint32_t bpp = uint32_t(state.range(1));
    Image im(bpp == 1 ? Mono8 : BGRa8, 4096, 3000, bpp);
    // The process id keeps two simultaneous runs from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ovk_bench_writer_" + std::to_string(getpid()))).string();
    static const char* names[] = {"bmp", "png", "jpeg", "tiff"};
    state.SetLabel(std::string(names[kind]) + (bpp == 1 ? " Mono8" : " BGRa8"));
    for (auto _ : state) {
        bool ok = false;
        switch (kind) {
        case bmp: ok = ovk_imagebuffer_save_as_bmp(im.handle, path.c_str(), nullptr); break;
        case png: ok = ovk_imagebuffer_save_as_png(im.handle, path.c_str(), nullptr); break;
        case jpeg: ok = ovk_imagebuffer_save_as_jpeg(im.handle, path.c_str(), nullptr); break;
        case tiff: ok = ovk_imagebuffer_save_as_tiff(im.handle, path.c_str(), nullptr); break;
        }
        // SkipWithError does not leave the loop by itself, hence the break. The cleanup below
        // still runs, and remove accepts a file that was never created.
        if (!ok) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(im.memory.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_Writer)
    ->ArgsProduct({{bmp, png, jpeg, tiff}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
