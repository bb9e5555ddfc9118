#pragma once
// The text of genicam-dump's table as it is written: characters go straight
// into one buffer that grows by doubling, and numbers are converted in place.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace genicam_dump {

class table_text {
public:
    // Written inline wherever used: a call per character would cost more than
    // the character.
    [[gnu::always_inline]] void put(char c)
    {
        if (used_ == text_.size())
            grow(1);
        text_[used_++] = c;
    }
    [[gnu::always_inline]] void put(std::string_view s)
    {
        if (text_.size() - used_ < s.size())
            grow(s.size());
        if (!s.empty())
            std::memcpy(text_.data() + used_, s.data(), s.size());
        used_ += s.size();
    }
    // As std::to_chars writes it. Most numbers of a table are 0 or the limits
    // of 64 bits: the limits are copied, the rest written two digits at a step
    // from the end, straight into the text.
    void put_decimal(int64_t v)
    {
        static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                        "8081828384858687888990919293949596979899";
        static constexpr char highest[] = "9223372036854775807";
        static constexpr char lowest[] = "-9223372036854775808";
        room(24);
        char* out = text_.data() + used_;
        if (v == std::numeric_limits<int64_t>::max()) {
            std::memcpy(out, highest, sizeof highest - 1);
            used_ += sizeof highest - 1;
            return;
        }
        if (v == std::numeric_limits<int64_t>::min()) {
            std::memcpy(out, lowest, sizeof lowest - 1);
            used_ += sizeof lowest - 1;
            return;
        }
        if (v < 0) {
            *out++ = '-';
            v = -v;
        }
        uint64_t u = static_cast<uint64_t>(v);
        std::size_t n = 1;
        for (uint64_t rest = u; rest >= 10; rest /= 10)
            ++n;
        char* p = out + n;
        while (u >= 100) {
            p -= 2;
            std::memcpy(p, pairs + 2 * (u % 100), 2);
            u /= 100;
        }
        if (u >= 10)
            std::memcpy(p - 2, pairs + 2 * u, 2);
        else
            p[-1] = static_cast<char>('0' + u);
        used_ = static_cast<std::size_t>(out + n - text_.data());
    }
    // As printf's "%.9g" writes it: the character conversion's general form
    // with a precision is specified that way.
    void put_general9(double v)
    {
        room(64);
        used_ = static_cast<std::size_t>(
            std::to_chars(text_.data() + used_, text_.data() + text_.size(), v, std::chars_format::general, 9).ptr -
            text_.data());
    }
    [[gnu::always_inline]] table_text& operator+=(char c)
    {
        put(c);
        return *this;
    }
    [[gnu::always_inline]] table_text& operator+=(std::string_view s)
    {
        put(s);
        return *this;
    }
    std::string take()
    {
        text_.resize(used_);
        used_ = 0;
        return std::move(text_);
    }

private:
    void room(std::size_t n)
    {
        if (text_.size() - used_ < n)
            grow(n);
    }
    // The new room is not zero-filled (it is default-initialized): taking the
    // text keeps only the bytes written.
    void grow(std::size_t n)
    {
        text_.resize_and_overwrite(std::max(text_.size() * 2, used_ + n + 4096),
                                   [](char*, std::size_t size) { return size; });
    }

    std::string text_;
    std::size_t used_ = 0;
};

} // namespace genicam_dump
