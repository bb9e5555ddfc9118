#pragma once
// The GenICam corpus for the engine benchmarks (ours and the peers'): its folder (OVK_GENICAM_CORPUS,
// or ../shared/genicam-corpus beside the source tree) and its descriptions by
// size, largest first.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ovk_bench {

inline std::filesystem::path corpus_dir()
{
    if (const char* env = std::getenv("OVK_GENICAM_CORPUS"); env && *env)
        return env;
    return std::filesystem::path(OVK_SOURCE_DIR) / ".." / "shared" / "genicam-corpus";
}

inline const std::vector<std::filesystem::path>& largest_corpus_files()
{
    static const std::vector<std::filesystem::path> files = [] {
        std::vector<std::pair<std::uintmax_t, std::filesystem::path>> sized;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(corpus_dir(), ec))
            if (e.path().extension() == ".xml")
                if (const auto size = e.file_size(ec); !ec)
                    sized.emplace_back(size, e.path());
        std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::filesystem::path> paths;
        for (const auto& [size, path] : sized)
            paths.push_back(path);
        return paths;
    }();
    return files;
}

inline std::string read_whole_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The description of the benchmark's first argument (0 the largest), named in
// its label; null, and the benchmark skipped, without a corpus.
inline const std::filesystem::path* corpus_file_of(benchmark::State& state)
{
    const auto& files = largest_corpus_files();
    const auto rank = static_cast<std::size_t>(state.range(0));
    if (rank >= files.size()) {
        state.SkipWithError("corpus not found");
        return nullptr;
    }
    state.SetLabel(files[rank].filename().string());
    return &files[rank];
}

// Page faults so far: a build that hands its memory back to the system and
// faults it in again shows here.
inline long minor_page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace ovk_bench
