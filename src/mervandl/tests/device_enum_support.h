#pragma once
// Fixture of the discovery tests: producer folders made of copies of the
// virtual camera (each copy is a producer of its own), the scenario they
// share, the initialised library with a trace log, and last-error helpers.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log_capture.h"
#include "ovkcore.h"
#include "virtcam_support.h"

namespace ovk::test {

struct LastErrorText {
    int32_t code;
    std::string text;
};

inline LastErrorText last_error()
{
    OVK_ERROR code = -1;
    size_t length = 0;
    ovk_get_last_error(&code, nullptr, &length);
    std::string text(length, '\0');
    ovk_get_last_error(&code, text.data(), &length);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return {code, text};
}

// The message part of "function: message".
inline std::string last_message()
{
    const std::string text = last_error().text;
    const auto colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Two GEV cameras of one model and a U3V camera, the default world.
inline nlohmann::json small_world()
{
    return {{"interfaces",
             {{{"id", "GEV0"},
               {"type", "GEV"},
               {"devices",
                {{{"serial", "31000001"}, {"model", "Cam A"}, {"user_name", "left"}, {"ip", "192.168.10.101"},
                  {"mac", "00:a0:b1:00:00:01"}},
                 {{"serial", "31000002"}, {"model", "Cam A"}, {"user_name", ""}, {"ip", "192.168.10.102"},
                  {"mac", "00:a0:b1:00:00:02"}}}}},
              {{"id", "U3V0"}, {"type", "U3V"}, {"devices", {{{"serial", "32000001"}, {"model", "Cam B"}}}}}}}};
}

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("discovery"); }
    void TearDown() override
    {
        while (initialised_ > 0) {
            ovk_exit_library();
            --initialised_;
        }
        ::unsetenv("GENICAM_GENTL64_PATH");
        clear_scenario();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A copy of the virtual camera in its own folder below the fixture's.
    std::filesystem::path add_producer(const std::string& folder, const std::string& name = "ovk-virtcam.cti")
    {
        auto target = dir_ / folder / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(virtcam_path(), target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    void use_folders(const std::vector<std::string>& folders)
    {
        std::string path;
        for (const auto& f : folders) {
            if (!path.empty())
                path += ':';
            path += (dir_ / f).string();
        }
        ::setenv("GENICAM_GENTL64_PATH", path.c_str(), 1);
    }

    void init()
    {
        log_file_ = (dir_ / "test.log").string();
        OVK_INIT_CONFIG config{};
        config.api_log_level = OVK_LOG_TRACE;
        config.internal_log_level = OVK_LOG_TRACE;
        config.log_file = log_file_.c_str();
        config.flags = OVK_INIT_NO_BANNER;
        ovk_init_library(&config);
        ++initialised_;
    }

    size_t log_count(const std::string& text) const
    {
        auto lines = read_lines(log_file_);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

    std::filesystem::path dir_;
    std::string log_file_;
    int initialised_ = 0;
};

// Releases a C handle at the end of a scope.
template <class T, void (*Unref)(T*)>
struct Handle {
    T* p = nullptr;
    Handle() = default;
    explicit Handle(T* h) : p(h) {}
    ~Handle() { Unref(p); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    T** out() { return &p; }
    T* get() const { return p; }
    T* release() { return std::exchange(p, nullptr); }
};
using EnumHandle = Handle<OVK_DEVICE_ENUM, ovk_devenum_unref>;
using InfoHandle = Handle<OVK_DEVICE_INFO, ovk_devinfo_unref>;
using ItfHandle = Handle<OVK_INTERFACE, ovk_devitf_unref>;
using MapHandle = Handle<OVK_PROPERTY_MAP, ovk_propmap_unref>;

} // namespace ovk::test
