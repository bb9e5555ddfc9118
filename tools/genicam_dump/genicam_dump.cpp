// genicam-dump FILE.xml [-w ADDR=HEXBYTES]...
//
// Builds the document of FILE.xml, binds every Port to an in-memory register
// space (every byte 0 until written; -w seeds bytes, in the order given), and
// prints the table of dump.h.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dump.h"
#include "genicam_parser/genicam_document.h"

namespace {

int usage()
{
    std::fputs("usage: genicam-dump FILE.xml [-w ADDR=HEXBYTES]...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // Read in one piece: a character at a time costs as much as building the document.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "genicam-dump: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string xml;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size >= 0 && in.seekg(0, std::ios::beg)) {
        // The read fills the text: no zero bytes written before it.
        xml.resize_and_overwrite(static_cast<size_t>(size), [&](char* data, size_t n) {
            in.read(data, static_cast<std::streamsize>(n));
            return static_cast<size_t>(in.gcount());
        });
    } else {
        // Not seekable (a pipe): read it as it comes.
        in.clear();
        xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    genicam_dump::memory_space space;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg != "-w" || i + 1 >= argc)
            return usage();
        std::string seed = argv[++i];
        auto eq = seed.find('=');
        if (eq == std::string::npos || (seed.size() - eq - 1) % 2 != 0)
            return usage();
        uint64_t address = std::stoull(seed.substr(0, eq), nullptr, 0);
        std::vector<std::byte> bytes;
        for (size_t k = eq + 1; k + 1 < seed.size(); k += 2)
            bytes.push_back(static_cast<std::byte>(std::stoul(seed.substr(k, 2), nullptr, 16)));
        space.write(address, bytes.data(), bytes.size(), 0);
    }

    // Engine messages go to standard error, away from the table.
    GenICam::impl::set_log_sink(
        [](const std::source_location&, int, std::string m) { std::fprintf(stderr, "%s\n", m.c_str()); }, 1);
    auto doc = GenICam::impl::create_document_from_string(xml);
    if (!doc) {
        std::fprintf(stderr, "genicam-dump: %s does not parse\n", argv[1]);
        return 1;
    }
    const std::string table = genicam_dump::dump(*doc, space);
    std::fwrite(table.data(), 1, table.size(), stdout);
    return 0;
}
