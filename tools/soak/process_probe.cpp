/*
 * Samples the process's memory, threads and descriptors from /proc and from the allocator's own
 * counters. settled() reads resident memory, trims the heap and then calls now(), so its result
 * holds the figure from both sides of the trim. A plain now() leaves rss_as_found_bytes at 0.
 */
#include "process_probe.h"

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define OVK_SOAK_SANITIZER_HEAP 1
#endif

namespace soak {

namespace {

uint64_t resident_bytes()
{
    // statm counts in pages, total size first and resident second, so 1000 resident pages of 4096
    // bytes give 4096000.
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

ProcessProbe ProcessProbe::settled()
{
    const uint64_t as_found = resident_bytes();
    ::malloc_trim(0);
    ProcessProbe p = now();
    p.rss_as_found_bytes = as_found;
    return p;
}

ProcessProbe ProcessProbe::now()
{
    ProcessProbe p;
    p.rss_bytes = resident_bytes();
#ifdef OVK_SOAK_SANITIZER_HEAP
    p.heap_in_use_bytes = __sanitizer_get_current_allocated_bytes();
#else
    // Summed over every arena; mmapped chunks count in full.
    const struct mallinfo2 m = ::mallinfo2();
    p.heap_in_use_bytes = m.uordblks + m.hblkhd;
    p.heap_free_held_bytes = m.fordblks;
#endif
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0)
                p.threads = std::stoi(line.substr(8));
    }
    std::error_code ec;
    // If the directory can't be opened, ec ends the loop at once and the count stays 0, which the
    // test below keeps from dropping to -1.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++p.open_fds;
    // The directory listing itself held one descriptor.
    if (p.open_fds > 0)
        --p.open_fds;
    return p;
}

} // namespace soak
