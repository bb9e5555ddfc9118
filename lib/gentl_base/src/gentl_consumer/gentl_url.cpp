/*
 * Finds and fetches the GenICam document that a port refers to. load_any_genicam_data gets the
 * port's URL list, cuts it at the NULs, parses each entry into a url_info and tries the results in
 * order until one loads. A local URL is read through the port, and a name ending in .zip sends the
 * bytes on to be unpacked in memory. Sizes stated by a URL or an archive are compared with
 * max_document_size before memory is reserved for them. Failures come back as values, while the
 * details go to the log.
 */
#include "gentl_consumer/gentl_url.h"

#include "gentl_consumer/gentl_limits.h"
#include "gentl_consumer/gentl_log.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <new>
#include <regex>

namespace GenTL::Consumer {

namespace {

constexpr int32_t err_generic = -1001;
// Kept for URL kinds that load_genicam_data does not read, so a caller can tell them from a failed
// read.
constexpr int32_t err_not_implemented = -1003;

// The path runs up to the first '[', because the optional schema suffix of a file URL stands in
// brackets. The function-local static compiles the pattern once, on first use.
const std::regex& file_url_regex()
{
    static const std::regex re(R"(file:(?:\/\/\/)?([^\[]*)(?:\[\?SchemaVersion=(\d+)\.(\d+)\.(\d+)\])?)",
                               std::regex::ECMAScript | std::regex::icase);
    return re;
}

// Address and length are hexadecimal without a prefix, and either may be empty. The schema suffix
// has no brackets here, unlike in a file URL.
const std::regex& local_url_regex()
{
    static const std::regex re(R"(local:([^;]*);([0-9a-fA-F]*);([0-9a-fA-F]*)(?:\?SchemaVersion=(\d+)\.(\d+)\.(\d+))?)",
                               std::regex::ECMAScript | std::regex::icase);
    return re;
}

// Empty fields and values that do not fit read as 0.
template <typename T>
T read_number(const std::csub_match& field, int base)
{
    if (!field.matched || field.length() == 0)
        return 0;
    T value = 0;
    auto [ptr, ec] = std::from_chars(field.first, field.second, value, base);
    // from_chars stops at the first character it cannot use, so the end pointer must be checked as
    // well as the error code. In base 16 "1F400" gives 128000, while seventeen F digits overflow
    // 64 bits and give 0.
    if (ec != std::errc{} || ptr != field.second)
        return 0;
    return value;
}

// Reads three consecutive groups starting at `first`. Groups that took no part in the match read
// as 0, so a URL without a version yields 0.0.0, not an empty optional.
schema_version read_schema(const std::cmatch& m, size_t first)
{
    return schema_version{read_number<int32_t>(m[first], 10), read_number<int32_t>(m[first + 1], 10),
                          read_number<int32_t>(m[first + 2], 10)};
}

std::string describe(const url_info& info)
{
    // Without this test a valueless variant would fall through to std::get, which throws.
    if (info.valueless_by_exception())
        return "(unknown type)";
    if (auto* local = std::get_if<local_url>(&info))
        return fmt::format("Local:{}", local->address);
    return fmt::format("File:{}", std::get<file_url>(info).path);
}

// Only the last extension counts: cam.xml.zip is a zip name, cam.zip.xml is not.
bool is_zip_name(const std::string& file_name)
{
    return std::filesystem::path(file_name).extension().native() == ".zip";
}

} // namespace

GenTL::expected<std::vector<uint8_t>> ExtractXMLFromZipFile(const std::vector<uint8_t>& data)
{
    zip_error_t source_error;
    zip_error_init(&source_error);
    // The 0 tells libzip not to free the buffer. The source only borrows `data`, which therefore
    // has to outlive the archive; the archive is released before every return.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &source_error);
    if (source == nullptr) {
        auto error = zip_error_to_error_code("failed to create source buffer", &source_error);
        zip_error_fini(&source_error);
        return std::unexpected(std::move(error));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &source_error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and it must not be freed here.
        zip_source_free(source);
        auto error = zip_error_to_error_code("failed to open zip data", &source_error);
        zip_error_fini(&source_error);
        return std::unexpected(std::move(error));
    }
    zip_error_fini(&source_error);

    // Closing the archive also releases the source; an archive that cannot be
    // closed is discarded so that nothing leaks.
    auto release = [archive] {
        if (zip_close(archive) != 0)
            zip_discard(archive);
    };
    // The error text must be taken before the archive is released.
    auto fail = [&](const char* message) {
        auto error = zip_error_to_error_code(message, zip_get_error(archive));
        release();
        return std::unexpected(std::move(error));
    };

    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 1)
        return fail("failed to fetch file count for zip file");
    if (count > 1)
        GENTL_LOG(spdlog::level::info, "More then one file found in the zip file, just using the first.");

    zip_stat_t stat;
    zip_stat_init(&stat);
    // A stat call may succeed without knowing the size, so the valid mask is tested before
    // stat.size is used.
    if (zip_stat_index(archive, 0, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return fail("failed to fetch filename for first file in zip");
    // The entry's name comes from the archive: it is shown, never used as a path.
    if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr)
        GENTL_LOG(spdlog::level::info, "Unzipping the file \"{}\"  into the xml memory.", stat.name);
    // Tested before the size is narrowed to size_t and used as the loop bound. This branch calls
    // release() itself because the error does not come from libzip.
    if (stat.size > max_document_size) {
        auto error = GENTL_LOGGED_ERROR(err_generic, "zip entry of {} bytes exceeds the limit of {} bytes",
                                        stat.size, max_document_size);
        release();
        return std::unexpected(std::move(error));
    }

    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    if (file == nullptr)
        return fail("failed to open first file in zip");

    // The declared size is only an upper bound: a few hundred bytes of archive
    // may claim a hundred MiB. The entry is read in steps, so memory follows
    // what the entry really holds.
    constexpr size_t step = size_t{1} << 20;
    std::vector<uint8_t> bytes;
    const auto declared = static_cast<size_t>(stat.size);
    // A declared size of 2.5 MiB is read as 1, 1 and 0.5 MiB. A declared size of 0 skips the loop
    // and gives an empty document.
    while (bytes.size() < declared) {
        const size_t offset = bytes.size();
        const size_t want = std::min(step, declared - offset);
        try {
            bytes.resize(offset + want);
        } catch (const std::bad_alloc&) {
            // The open entry belongs to the archive, so it is closed before release() on this path
            // too.
            zip_fclose(file);
            auto error = GENTL_LOGGED_ERROR(err_generic, "failed to allocate {} bytes for the zip entry", stat.size);
            release();
            return std::unexpected(std::move(error));
        }
        zip_int64_t read = zip_fread(file, bytes.data() + offset, want);
        if (read < 0) {
            zip_fclose(file);
            return fail("failed to open first file in zip");
        }
        // Drops the part of the step that was not filled, so that bytes.size() is again the number
        // of bytes read and the next offset is right.
        bytes.resize(offset + static_cast<size_t>(read));
        // A short read is taken as the end of the entry; the result may be smaller than declared.
        if (static_cast<size_t>(read) < want)
            break;
    }
    zip_fclose(file);

    release();
    return bytes;
}

// The views point into `list`, so its buffer must outlive them. "a\0b\0\0c" gives a and b: the
// empty entry stops the scan before c.
std::vector<std::string_view> split_url_list(std::string_view list)
{
    std::vector<std::string_view> entries;
    size_t pos = 0;
    while (pos < list.size() && list[pos] != '\0') {
        size_t end = list.find('\0', pos);
        if (end == std::string_view::npos)
            end = list.size();
        entries.push_back(list.substr(pos, end - pos));
        // With no closing NUL this steps to one past the size, which the loop condition tests
        // before indexing.
        pos = end + 1;
    }
    return entries;
}

// Both outputs are set only after a full match, so a failure leaves `scheme` unchanged as well.
GenTL::Error url_parse(std::string_view url, int32_t& scheme, url_info& info)
{
    // The regular-expression engine recurses per character: an entry of some ten
    // thousand bytes from a faulty producer would overflow the stack. Real URLs
    // are a few dozen bytes.
    if (url.size() > max_url_length) {
        GENTL_LOG(spdlog::level::err, "Regex match for URL failed: URL of {} bytes is longer than {}", url.size(),
                  max_url_length);
        return GenTL::Error{err_generic, "URL parse failed"};
    }
    // Matching on a pointer pair keeps to the view's bounds, so the entry needs no terminating NUL
    // and is not copied first.
    std::cmatch m;
    const char* begin = url.data();
    const char* end = url.data() + url.size();
    if (std::regex_match(begin, end, m, file_url_regex())) {
        scheme = url_scheme_file;
        info = file_url{m[1].str(), read_schema(m, 2)};
        return {};
    }
    if (std::regex_match(begin, end, m, local_url_regex())) {
        scheme = url_scheme_local;
        // "local:cam.zip;1000;200" becomes file name cam.zip, address 4096 and length 512.
        info = local_url{m[1].str(), read_number<uint64_t>(m[2], 16), read_number<uint64_t>(m[3], 16),
                         read_schema(m, 4)};
        return {};
    }
    GENTL_LOG(spdlog::level::err, "Regex match for URL failed: '{}'", url);
    return GenTL::Error{err_generic, "URL parse failed"};
}

GenTL::expected<std::vector<url_info>> port_url_list(gentl_port port)
{
    auto list = port.legacy_url();
    if (!list)
        return std::unexpected(std::move(list.error()));
    std::vector<url_info> urls;
    for (std::string_view entry : split_url_list(*list)) {
        int32_t scheme = 0;
        url_info info;
        // Entries that do not parse are logged by url_parse and dropped, so a successful result
        // can be empty. The scheme is not kept, as the variant's alternative already tells it.
        if (url_parse(entry, scheme, info).code == 0)
            urls.push_back(std::move(info));
    }
    return urls;
}

GenTL::expected<std::vector<uint8_t>> load_genicam_data(gentl_port port, const url_info& info)
{
    if (info.valueless_by_exception())
        return std::unexpected(GenTL::Error{err_not_implemented, "Unexpected type in url_info"});
    if (std::holds_alternative<file_url>(info))
        return std::unexpected(GenTL::Error{err_not_implemented, "File URLs are not supported"});

    const auto& local = std::get<local_url>(info);
    // The length comes from the producer's URL; it is bounded here because the whole buffer is
    // allocated in one go below.
    if (local.length > max_document_size)
        return std::unexpected(GENTL_LOGGED_ERROR(err_generic, "Document length {} exceeds the limit of {} bytes",
                                                  local.length, max_document_size));
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(local.length));
    } catch (const std::bad_alloc&) {
        return std::unexpected(GENTL_LOGGED_ERROR(err_generic, "Failed to allocate {} bytes for the document",
                                                  local.length));
    }
    size_t size = bytes.size();
    auto error = port.read(local.address, bytes.empty() ? nullptr : bytes.data(), size);
    if (error.code != 0)
        return std::unexpected(std::move(error));
    // The name in the URL decides about unpacking; the content is not inspected.
    if (is_zip_name(local.file_name))
        return ExtractXMLFromZipFile(bytes);
    return bytes;
}

// The libzip text goes only to the log, and the returned error carries `message` alone. A null or
// OK error is logged without a detail, as for an archive with no entries.
GenTL::Error zip_error_to_error_code(const char* message, zip_error_t* error)
{
    if (error != nullptr && zip_error_code_zip(error) != ZIP_ER_OK) {
        const char* text = zip_error_strerror(error);
        GENTL_LOG(spdlog::level::err, "{}. msg='{}'.", message, text != nullptr ? text : "");
    } else {
        GENTL_LOG(spdlog::level::err, "{}.", message);
    }
    return GenTL::Error{err_generic, message};
}

// A URL that fails costs a warning and the next one is tried, so its own error is not returned. An
// empty list ends in the same final error as a list where nothing loads.
GenTL::expected<std::vector<uint8_t>> load_any_genicam_data(gentl_port port)
{
    auto urls = port_url_list(port);
    if (!urls)
        return std::unexpected(std::move(urls.error()));
    for (const auto& info : *urls) {
        auto bytes = load_genicam_data(port, info);
        if (bytes)
            return bytes;
        GENTL_LOG(spdlog::level::warn, "Failed to load GenICam data from {}, skipping", describe(info));
    }
    return std::unexpected(GenTL::Error{err_generic, "Failed to load GenICam data from any of the URLs"});
}

} // namespace GenTL::Consumer
