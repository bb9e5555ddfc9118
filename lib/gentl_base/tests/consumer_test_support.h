#pragma once

// Shared pieces of the consumer's tests: a log capture on the consumer's logger
// slot and the scripted producer whose entry points the tests fill in.

#include "fake_producer.h"
#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace GenTL {
inline void PrintTo(const Error& e, std::ostream* os) { *os << "{" << e.code << ", \"" << e.message << "\"}"; }
} // namespace GenTL

namespace consumer_test {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<LogLine> lines_;
};

// Puts a capturing logger into the consumer's slot for the life of the object.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<CaptureSink>())
    {
        auto logger = std::make_shared<spdlog::logger>("gentl_cons_test", sink_);
        logger->set_level(spdlog::level::trace);
        GenTL::Consumer::set_logger(std::move(logger));
    }
    ~LogCapture() { GenTL::Consumer::set_logger(nullptr); }

    std::vector<LogLine> lines() { return sink_->lines(); }
    void clear() { sink_->clear(); }

    size_t count(spdlog::level::level_enum level, const std::string& text)
    {
        auto all = lines();
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [&](const LogLine& l) { return l.level == level && l.text == text; }));
    }
    bool has(spdlog::level::level_enum level, const std::string& text) { return count(level, text) > 0; }
    size_t at_level(spdlog::level::level_enum level)
    {
        auto all = lines();
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [&](const LogLine& l) { return l.level == level; }));
    }

private:
    std::shared_ptr<CaptureSink> sink_;
};

inline std::filesystem::path fake_dir() { return OVK_FAKE_PRODUCER_DIR; }
inline std::filesystem::path fake_path(const char* name = "fake") { return fake_dir() / (std::string(name) + ".cti"); }

// The producer's per-thread last error, as a real producer keeps it.
struct LastError {
    static inline thread_local GenTL::GC_ERROR code = 0;
    static inline thread_local std::string text;
};

// Records a failure the way a producer does and returns its code.
inline GenTL::GC_ERROR fail(GenTL::GC_ERROR code, std::string text = {})
{
    LastError::code = code;
    LastError::text = std::move(text);
    return code;
}

// Hands `bytes` out by the size protocol of the information functions.
inline GenTL::GC_ERROR answer(GenTL::INFO_DATATYPE type, const std::string& bytes, GenTL::INFO_DATATYPE* piType,
                              void* pBuffer, size_t* piSize)
{
    if (piType != nullptr)
        *piType = type;
    if (pBuffer == nullptr) {
        *piSize = bytes.size();
        return GenTL::GC_ERR_SUCCESS;
    }
    if (*piSize < bytes.size())
        return fail(GenTL::GC_ERR_BUFFER_TOO_SMALL);
    std::memcpy(pBuffer, bytes.data(), bytes.size());
    *piSize = bytes.size();
    return GenTL::GC_ERR_SUCCESS;
}

template <typename T>
std::string bytes_of(T value)
{
    std::string s(sizeof(T), '\0');
    std::memcpy(s.data(), &value, sizeof(T));
    return s;
}

inline GenTL::GC_ERROR fake_last_error(GenTL::GC_ERROR* code, char* text, size_t* size)
{
    *code = LastError::code;
    const std::string& t = LastError::text;
    if (text == nullptr) {
        *size = t.empty() ? 0 : t.size() + 1;
        return GenTL::GC_ERR_SUCCESS;
    }
    if (!t.empty()) {
        std::memcpy(text, t.c_str(), std::min(*size, t.size() + 1));
        *size = t.size() + 1;
    }
    return GenTL::GC_ERR_SUCCESS;
}

// Opens one of the scripted producers and clears its hooks; the fixture's own
// handle keeps the library loaded so that the hooks survive the consumer's unload.
class FakeProducerTest : public ::testing::Test {
protected:
    void SetUp() override { open("fake"); }

    void open(const char* name)
    {
        close();
        path_ = fake_path(name);
        handle_ = dlopen(path_.c_str(), RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto get = reinterpret_cast<fake_producer_hooks_fn>(dlsym(handle_, "fake_producer_hooks"));
        ASSERT_NE(get, nullptr);
        hooks = get();
        *hooks = fake_hooks{};
        hooks->GCGetLastError = &fake_last_error;
        fail(0);
    }

    void TearDown() override { close(); }

    void close()
    {
        if (hooks != nullptr)
            *hooks = fake_hooks{};
        hooks = nullptr;
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = nullptr;
    }

    std::shared_ptr<GenTL::Consumer::gentl_dll> load(int mode = 0)
    {
        auto dll = GenTL::Consumer::gentl_dll::load(path_, mode, false);
        EXPECT_TRUE(dll.has_value()) << (dll ? "" : dll.error().message);
        return dll ? *dll : nullptr;
    }

    fake_hooks* hooks = nullptr;
    LogCapture log;
    std::filesystem::path path_;

private:
    void* handle_ = nullptr;
};

// Module handles of the scripted producer: any distinct non-null values.
inline void* handle_value(uintptr_t v) { return reinterpret_cast<void*>(v); }

} // namespace consumer_test
