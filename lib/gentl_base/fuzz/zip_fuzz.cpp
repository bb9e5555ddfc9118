// Fuzz target for zipped documents.
//
// The input is the bytes a module's register space holds for a ".zip" URL.
// Unpacking works in memory only; whatever the archive claims (entry count,
// sizes, names with path parts), the result is the first entry's bytes within
// the size cap, or the consumer's error -1001 with one of its texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "gentl_consumer/gentl_limits.h"
#include "gentl_consumer/gentl_url.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    auto result = GenTL::Consumer::ExtractXMLFromZipFile(bytes);
    if (result) {
        if (result->size() > GenTL::Consumer::max_document_size)
            std::abort();
    } else if (result.error().code != -1001 || result.error().message.empty()) {
        std::abort();
    }
    return 0;
}
