/*
 * Checks how the consumer reads a port's URL list, parses its entries and loads the GenICam
 * document they point to, plain or zipped. In the fixture tests a port script stands in for the
 * device: it holds the raw URL list and register contents by start address, and records the reads.
 * Data runs from the list through splitting and parsing to a port read, and for zip names on to
 * extraction in memory. The parser, the splitter and one extraction test call their functions
 * directly, without a producer.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_port.h"
#include "gentl_consumer/gentl_url.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

using namespace consumer_test;
using namespace GenTL::Consumer;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

namespace {

// State behind the two port hooks, replaced in SetUp. Tests fill it before calling the port and
// look at the recorded reads afterwards.
struct PortScript {
    std::string urls;                      // the raw list GCGetPortURL hands out
    std::optional<size_t> second_size;     // a second answer of another size
    std::map<uint64_t, std::string> space;  // register contents by start address
    std::set<uint64_t> failing;            // addresses whose read fails
    // Address and requested size of the reads in call order, failed ones included.
    std::vector<std::pair<uint64_t, size_t>> reads;
    std::optional<size_t> short_read;      // fill only this many bytes
};
PortScript port_script;

// Serves a read only if it starts exactly at a scripted address; an offset into a block counts as
// unknown. The size written back is the smallest of the requested size, the block's length and
// short_read, where set.
GenTL::GC_ERROR read_port(GenTL::PORT_HANDLE, uint64_t address, void* buffer, size_t* size)
{
    // Recorded before the outcome is decided, and before the size is overwritten with the number
    // of bytes delivered.
    port_script.reads.emplace_back(address, *size);
    if (port_script.failing.contains(address))
        return fail(GenTL::GC_ERR_IO, "read failed");
    auto it = port_script.space.find(address);
    if (it == port_script.space.end())
        return *size == 0 ? 0 : fail(GenTL::GC_ERR_INVALID_ADDRESS);
    // With 672 bytes requested and short_read at 4, n is 4. A zero-sized read gives 0 and skips
    // the copy, as its buffer may be null.
    size_t n = std::min(*size, port_script.short_read.value_or(it->second.size()));
    if (n > 0)
        std::memcpy(buffer, it->second.data(), n);
    *size = n;
    return 0;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// An archive built in memory with the given entries, in order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // Starts with an empty memory buffer, which libzip fills when the archive is closed.
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference and drops it on close. The extra one keeps the source
    // alive so that the finished bytes can be read back.
    zip_source_keep(source);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries) {
        // With the last argument 0, libzip neither copies nor frees the data, so the entries have
        // to outlive zip_close, which is when they are read.
        zip_source_t* file = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
    }
    // The archive is written here; before this call the source holds no bytes to fetch.
    zip_close(archive);
    std::string out;
    zip_source_open(source);
    // Seeking to the end and asking for the position gives the archive's length, which sizes the
    // string before the read from the start.
    zip_source_seek(source, 0, SEEK_END);
    out.resize(static_cast<size_t>(zip_source_tell(source)));
    zip_source_seek(source, 0, SEEK_SET);
    zip_source_read(source, out.data(), out.size());
    zip_source_close(source);
    // Gives up the reference kept above, and with it the buffer.
    zip_source_free(source);
    zip_error_fini(&error);
    return out;
}

class PortAndUrls : public FakeProducerTest {
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        port_script = PortScript{};
        hooks->GCReadPort = &read_port;
        hooks->GCGetPortURL = [](GenTL::PORT_HANDLE, char* b, size_t* s) {
            if (b != nullptr) {
                // The copy is limited to the caller's size, but the size reported is the full list
                // or second_size. That replacement applies only when a buffer is passed, so the
                // preceding size query stays truthful.
                std::memcpy(b, port_script.urls.data(), std::min(*s, port_script.urls.size()));
                *s = port_script.second_size.value_or(port_script.urls.size());
            } else {
                *s = port_script.urls.size();
            }
            return GenTL::GC_ERROR{0};
        };
        dll = load(0);
        ASSERT_TRUE(dll);
    }
    void TearDown() override
    {
        dll.reset();
        FakeProducerTest::TearDown();
    }
    // Builds a new port on the same handle at each call. State that must last between calls lives
    // in port_script.
    gentl_port port() { return gentl_port(*dll, handle_value(0x60)); }

    std::shared_ptr<gentl_dll> dll;
};

} // namespace

TEST_F(PortAndUrls, LegacyUrlListChecks)
{
    struct Case {
        std::string list;
        std::optional<size_t> second;
        int32_t code;
        std::string text;
    };
    // Sizes below 2 cannot hold the double terminator, and a second size of 3 after 4 is a
    // contradiction; both give -1001. A list that does not end in zero, or ends in just one, gives
    // -1019.
    const Case cases[] = {
        {"", {}, -1001, "GCGetPortURL: Expected required_size >= 2, got 0"},
        {std::string(1, '\0'), {}, -1001, "GCGetPortURL: Expected required_size >= 2, got 1"},
        {std::string("ab\0\0", 4), 3, -1001, "GCGetPortURL: Expected required_size 4, got 3"},
        {"abcd", {}, -1019, "GCGetPortURL returned unterminated string"},
        {std::string("abc\0", 4), {}, -1019, "GCGetPortURL returned doesn't have double null terminator"},
    };
    for (const auto& c : cases) {
        port_script.urls = c.list;
        port_script.second_size = c.second;
        log.clear();
        auto list = port().legacy_url();
        ASSERT_FALSE(list) << c.text;
        EXPECT_EQ(list.error(), (GenTL::Error{c.code, c.text}));
        EXPECT_TRUE(log.has(err, c.text));
    }

    port_script.second_size.reset();
    // Two zeros are the shortest valid list: it is returned as it stands and splits into no URLs.
    port_script.urls = std::string(2, '\0');
    EXPECT_EQ(port().legacy_url(), std::string(2, '\0'));
    auto urls = port_url_list(port());
    ASSERT_TRUE(urls);
    EXPECT_TRUE(urls->empty());

    // The entry has 16 characters and the two terminators make 18. The raw list is returned with
    // both of them.
    port_script.urls = std::string("local:a.xml;0;10\0\0", 18);
    EXPECT_EQ(port().legacy_url(), port_script.urls);
}

TEST_F(PortAndUrls, ZeroSizedReadPassesSizeZero)
{
    port_script.space[0x10] = "abc";
    size_t size = 0;
    EXPECT_EQ(port().read(0x10, nullptr, size).code, 0);
    EXPECT_EQ(size, 0u);
    // The producer is still asked, once and with size 0; the call is not answered by the wrapper
    // on its own.
    ASSERT_EQ(port_script.reads.size(), 1u);
    EXPECT_EQ(port_script.reads[0].second, 0u);
}

TEST(UrlList, SplitStopsAtTheFirstEmptyEntry)
{
    // The lengths are given because the literals contain zero bytes; built from the bare literal,
    // the view would end after "a".
    EXPECT_EQ(split_url_list(std::string_view("a\0b\0\0", 5)), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(split_url_list(std::string_view("a\0\0b\0\0", 6)), (std::vector<std::string_view>{"a"}));
    EXPECT_TRUE(split_url_list(std::string_view("\0\0", 2)).empty());
}

TEST(UrlParse, Forms)
{
    struct Case {
        std::string url;
        int32_t code;
        int32_t scheme;
        std::string name_or_path;
        uint64_t address, length;
        schema_version schema;
    };
    // Numbers are hexadecimal without a prefix, so 2A0 is 672 and 0x1000 is refused. Empty fields
    // read as 0. Seventeen digits are fine if the value fits: leading zeros give 1, while a one
    // followed by sixteen zeros overflows 64 bits and gives 0. An overflowing schema part becomes
    // 0 alone, its neighbours stay. Scheme 0 is a local URL, 2 a file URL, and -1 is the test's
    // own start value.
    const Case cases[] = {
        {"Local:dev.xml;1000;2A0", 0, 0, "dev.xml", 0x1000, 0x2A0, {0, 0, 0}},
        {"LOCAL:dev.zip;0;10?schemaversion=1.1.0", 0, 0, "dev.zip", 0, 0x10, {1, 1, 0}},
        {"local:dev.xml;;", 0, 0, "dev.xml", 0, 0, {0, 0, 0}},
        {"local:dev.xml;00000000000000001;1", 0, 0, "dev.xml", 1, 1, {0, 0, 0}},
        {"local:dev.xml;10000000000000000;1", 0, 0, "dev.xml", 0, 1, {0, 0, 0}},
        {"local:x;1;2?SchemaVersion=1.99999999999.3", 0, 0, "x", 1, 2, {1, 0, 3}},
        {"file:///C:/dev.xml", 0, 2, "C:/dev.xml", 0, 0, {0, 0, 0}},
        {"FILE:dev.xml[?SchemaVersion=1.0.2]", 0, 2, "dev.xml", 0, 0, {1, 0, 2}},
        {"local:dev.xml;0x1000;10", -1001, -1, "", 0, 0, {}},
        {"http://example.invalid/dev.xml", -1001, -1, "", 0, 0, {}},
        {"local:dev.xml;10", -1001, -1, "", 0, 0, {}},
    };
    // These tests run without the fixture, so they capture the log themselves.
    consumer_test::LogCapture log;
    for (const auto& c : cases) {
        int32_t scheme = -1;
        // A recognisable start value shows that a failed parse leaves the output alone.
        url_info info = file_url{"untouched", {}};
        log.clear();
        auto error = url_parse(c.url, scheme, info);
        EXPECT_EQ(error.code, c.code) << c.url;
        EXPECT_EQ(scheme, c.scheme) << c.url;
        if (c.code != 0) {
            EXPECT_EQ(error.message, "URL parse failed");
            EXPECT_TRUE(log.has(err, "Regex match for URL failed: '" + c.url + "'"));
            EXPECT_EQ(std::get<file_url>(info).path, "untouched");
            continue;
        }
        const auto& schema = c.scheme == 0 ? std::get<local_url>(info).schema : std::get<file_url>(info).schema;
        // A URL that names no schema still carries a version, 0.0.0, rather than an empty
        // optional.
        ASSERT_TRUE(schema.has_value()) << c.url;
        EXPECT_EQ(schema->major, c.schema.major) << c.url;
        EXPECT_EQ(schema->minor, c.schema.minor) << c.url;
        EXPECT_EQ(schema->subminor, c.schema.subminor) << c.url;
        if (c.scheme == 0) {
            const auto& local = std::get<local_url>(info);
            EXPECT_EQ(local.file_name, c.name_or_path) << c.url;
            EXPECT_EQ(local.address, c.address) << c.url;
            EXPECT_EQ(local.length, c.length) << c.url;
        } else {
            EXPECT_EQ(std::get<file_url>(info).path, c.name_or_path) << c.url;
        }
    }
}

TEST(UrlParse, OverlongEntryIsRefusedWithoutParsing)
{
    consumer_test::LogCapture log;
    const std::string url = "local:" + std::string(1 << 20, 'a') + ";0;10";
    int32_t scheme = -1;
    url_info info;
    auto error = url_parse(url, scheme, info);
    EXPECT_EQ(error, (GenTL::Error{-1001, "URL parse failed"}));
    EXPECT_EQ(scheme, -1);
    // The message gives the size, here 1048587 bytes, instead of repeating the URL as the usual
    // one does.
    EXPECT_TRUE(log.has(err, fmt::format("Regex match for URL failed: URL of {} bytes is longer than 2048", url.size())));

    // The longest accepted entry still parses; one byte more is refused.
    const std::string longest = "local:" + std::string(2048 - 14, 'b') + ";1000;20";
    // The 14 characters set aside are 6 for the scheme and 8 for the two number fields, which
    // leaves 2034 for the name.
    ASSERT_EQ(longest.size(), 2048u);
    EXPECT_EQ(url_parse(longest, scheme, info).code, 0);
    EXPECT_EQ(std::get<local_url>(info).address, 0x1000u);
    // The added digit would only turn the length 20 into 200, which is well formed, so the refusal
    // comes from the size alone.
    EXPECT_EQ(url_parse(longest + "0", scheme, info).code, -1001);
}

TEST_F(PortAndUrls, PlainDocumentIsReadInOneCallWithItsFullLength)
{
    const std::string doc(0x2A0, 'x');
    port_script.space[0x1000] = doc;
    port_script.urls = std::string("Local:dev.xml;1000;2A0\0\0", 24);
    auto data = load_any_genicam_data(port());
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytes(doc));
    ASSERT_EQ(port_script.reads.size(), 1u);
    // The hexadecimal 2A0 in the URL arrives at the producer as 672 bytes, in a single read.
    EXPECT_EQ(port_script.reads[0], (std::pair<uint64_t, size_t>{0x1000, 672}));

    // A producer that fills only part of it: the rest stays zero.
    port_script.short_read = 4;
    data = load_any_genicam_data(port());
    ASSERT_TRUE(data);
    // The length comes from the URL and not from the size the producer reports back.
    ASSERT_EQ(data->size(), 672u);
    EXPECT_EQ(std::string(data->begin(), data->begin() + 4), "xxxx");
    EXPECT_EQ((*data)[4], 0);
}

TEST_F(PortAndUrls, ZipNamesAndEntries)
{
    const std::string xml = "<RegisterDescription/>";
    const std::string one = make_zip({{"dev.xml", xml}});
    const std::string two = make_zip({{"first.xml", xml}, {"second.xml", "other"}});
    // libzip writes no file for an archive without entries: the bare end record.
    const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    // Blocks are found by exact start address, so a long archive at 0 cannot run into the one at
    // 0x100.
    port_script.space[0] = one;
    port_script.space[0x100] = two;
    port_script.space[0x200] = empty;

    struct Case {
        std::string name;
        uint64_t address;
        size_t length;
        std::optional<std::string> result;
    };
    // Only a lower-case ".zip" with a name before it leads to extraction; "dev.ZIP", "dev" and a
    // bare ".zip" give the archive's raw bytes. Of two entries the first is used. An archive
    // without entries and three bytes that form no archive both fail.
    const Case cases[] = {
        {"dev.zip", 0, one.size(), xml},
        {"dev.xml.zip", 0, one.size(), xml},
        {"dev.ZIP", 0, one.size(), one},
        {"dev", 0, one.size(), one},
        {".zip", 0, one.size(), one},
        {"two.zip", 0x100, two.size(), xml},
        {"none.zip", 0x200, empty.size(), std::nullopt},
        {"junk.zip", 0x1000, 3, std::nullopt},
    };
    port_script.space[0x1000] = "PK!";
    for (const auto& c : cases) {
        log.clear();
        auto data = load_genicam_data(port(), local_url{c.name, c.address, c.length, schema_version{}});
        if (c.result) {
            ASSERT_TRUE(data) << c.name << ": " << data.error().message;
            EXPECT_EQ(*data, bytes(*c.result)) << c.name;
        } else {
            ASSERT_FALSE(data) << c.name;
            EXPECT_EQ(data.error().code, -1001) << c.name;
        }
    }

    log.clear();
    ASSERT_TRUE(load_genicam_data(port(), local_url{"two.zip", 0x100, two.size(), {}}));
    EXPECT_TRUE(log.has(info, "More then one file found in the zip file, just using the first."));
    EXPECT_TRUE(log.has(info, "Unzipping the file \"first.xml\"  into the xml memory."));

    log.clear();
    auto none = load_genicam_data(port(), local_url{"none.zip", 0x200, empty.size(), {}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "failed to fetch file count for zip file");
}

TEST_F(PortAndUrls, ZipEntryNameIsNeverUsedAsAPath)
{
    const std::string xml = "<x/>";
    // The entry's name climbs two directories. Its content has to come back in memory, with no
    // file appearing at that path relative to the working directory.
    port_script.space[0] = make_zip({{"../../etc/evil.xml", xml}});
    auto data = load_genicam_data(port(), local_url{"d.zip", 0, port_script.space[0].size(), {}});
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytes(xml));
    EXPECT_FALSE(std::filesystem::exists("../../etc/evil.xml"));
}

// An archive of 298 bytes whose first entry claims 128 MiB: memory follows what
// the entry really holds, not what it claims.
TEST(ZipExtraction, DeclaredSizeIsNotAllocatedUpFront)
{
    std::ifstream in(OVK_SOURCE_DIR "/lib/gentl_base/tests/data/zip_declares_128_mib.zip", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Pins the test data, so that a replaced or damaged archive is noticed here and not as a
    // puzzling memory figure.
    ASSERT_EQ(archive.size(), 298u);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto result = ExtractXMLFromZipFile(archive);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux gives ru_maxrss in KiB, so the bound is 64 MiB, half of what the entry declares. The
    // mark never falls, so the difference shows growth beyond the peak the process had already
    // reached.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB of peak growth";
    // Both outcomes are accepted: less than 1 MiB of data, or an error with code -1001.
    if (result)
        EXPECT_LT(result->size(), size_t{1} << 20);
    else
        EXPECT_EQ(result.error().code, -1001);
}

TEST_F(PortAndUrls, SearchSkipsFailingUrlsAndStopsAtTheFirstThatYieldsBytes)
{
    // Three kinds of failure come before the good entry: a file URL, a read that fails at 0x10,
    // and text that does not parse.
    port_script.failing = {0x10};
    port_script.space[0x20] = "<second/>";
    port_script.space[0x30] = "<third/>";
    port_script.urls = std::string("file:///C:/dev.xml\0local:a.xml;10;9\0bogus\0local:b.xml;20;9\0local:c.xml;30;8\0\0",
                                   78);
    auto data = load_any_genicam_data(port());
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytes("<second/>"));
    EXPECT_TRUE(log.has(warn, "Failed to load GenICam data from File:C:/dev.xml, skipping"));
    // Local entries are named by their address in decimal, so 0x10 appears as 16.
    EXPECT_TRUE(log.has(warn, "Failed to load GenICam data from Local:16, skipping"));
    EXPECT_TRUE(log.has(err, "Regex match for URL failed: 'bogus'"));
    // The search ends at 0x20, so the third document must not have been read at all.
    for (const auto& [address, size] : port_script.reads)
        EXPECT_NE(address, 0x30u);

    port_script.urls = std::string("file:///C:/dev.xml\0\0", 20);
    data = load_any_genicam_data(port());
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), (GenTL::Error{-1001, "Failed to load GenICam data from any of the URLs"}));

    // A list without URLs ends in the same error as one whose URLs all failed.
    port_script.urls = std::string(2, '\0');
    data = load_any_genicam_data(port());
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), (GenTL::Error{-1001, "Failed to load GenICam data from any of the URLs"}));

    EXPECT_EQ(load_genicam_data(port(), file_url{"x", {}}).error(),
              (GenTL::Error{-1003, "File URLs are not supported"}));
}

TEST_F(PortAndUrls, OversizedDocumentFailsItsUrlAndTheSearchGoesOn)
{
    port_script.space[0x20] = "<ok/>";
    // The first length is 2 to the power of 63, the second 4294967295, just under 4 GiB. Both
    // entries are given up before a read, and the 5-byte document at 0x20 is loaded.
    port_script.urls = std::string("local:huge.xml;0;8000000000000000\0local:big.xml;0;FFFFFFFF\0local:ok.xml;20;5\0\0",
                                   78);
    auto data = load_any_genicam_data(port());
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytes("<ok/>"));
    EXPECT_TRUE(log.has(warn, "Failed to load GenICam data from Local:0, skipping"));
    // Neither huge length reached the producer.
    ASSERT_EQ(port_script.reads.size(), 1u);
}
