#include "process_probe.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace soak {

ProcessProbe ProcessProbe::now()
{
    ProcessProbe p;
    {
        std::ifstream statm("/proc/self/statm");
        uint64_t size = 0, resident = 0;
        statm >> size >> resident;
        p.rss_bytes = resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    }
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0)
                p.threads = std::stoi(line.substr(8));
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++p.open_fds;
    // The directory listing itself held one descriptor.
    if (p.open_fds > 0)
        --p.open_fds;
    return p;
}

} // namespace soak
