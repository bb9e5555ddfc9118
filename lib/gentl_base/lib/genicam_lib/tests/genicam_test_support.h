#pragma once
// Small helpers shared by the engine tests: documents from XML snippets and a
// log sink that records what the engine reports.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/genicam_error.h"

namespace genicam_test {

struct log_line {
    int level;
    std::string text;
};

// Records engine messages for the life of the object; the default printer
// comes back afterwards.
class log_capture {
public:
    log_capture()
    {
        lines().clear();
        GenICam::impl::set_log_sink(&sink, 2);
    }
    ~log_capture()
    {
        GenICam::impl::set_log_sink(nullptr, nullptr);
        GenICam::impl::set_log_level(2);
        lines().clear();
    }
    const std::vector<log_line>& get() const { return lines(); }
    std::size_t count_containing(std::string_view part) const
    {
        std::size_t n = 0;
        for (const auto& l : lines())
            n += l.text.find(part) != std::string::npos;
        return n;
    }
    void clear() { lines().clear(); }

private:
    static std::vector<log_line>& lines()
    {
        static std::vector<log_line> v;
        return v;
    }
    static void sink(const std::source_location&, int level, std::string message)
    {
        lines().push_back({level, std::move(message)});
    }
};

inline std::unique_ptr<GenICam::IGenICamDoc> make_doc(std::string_view body, unsigned options = 0)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Test\">";
    xml += body;
    xml += "</RegisterDescription>";
    return GenICam::impl::create_document_from_string(xml, options);
}

// An Integer element with a constant value and, inside it, extra elements.
inline std::string integer(std::string_view name, int64_t value, std::string_view extra = "")
{
    std::string s = "<Integer Name=\"";
    s.append(name).append("\"><Value>").append(std::to_string(value)).append("</Value>");
    return s.append(extra).append("</Integer>");
}

template <class I>
I* find(GenICam::IGenICamDoc& doc, std::string_view name)
{
    return dynamic_cast<I*>(doc.find_node(name));
}

inline uint32_t code(std::error_code ec)
{
    return static_cast<uint32_t>(ec.value());
}

template <class T>
uint32_t code(const GenICam::expected<T>& e)
{
    return e ? 0u : static_cast<uint32_t>(e.error().value());
}

} // namespace genicam_test
