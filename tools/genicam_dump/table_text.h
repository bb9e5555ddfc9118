#pragma once
// The text of genicam-dump's table as it is written: characters go straight
// into one buffer that grows by doubling, and numbers are converted in place.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace genicam_dump {

class table_text {
public:
    void put(char c)
    {
        if (used_ == text_.size())
            grow(1);
        text_[used_++] = c;
    }
    void put(std::string_view s)
    {
        if (text_.size() - used_ < s.size())
            grow(s.size());
        if (!s.empty())
            std::memcpy(text_.data() + used_, s.data(), s.size());
        used_ += s.size();
    }
    void put_decimal(int64_t v)
    {
        room(24);
        used_ = static_cast<std::size_t>(std::to_chars(text_.data() + used_, text_.data() + text_.size(), v).ptr -
                                         text_.data());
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
    table_text& operator+=(char c)
    {
        put(c);
        return *this;
    }
    table_text& operator+=(std::string_view s)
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
    void grow(std::size_t n) { text_.resize(std::max(text_.size() * 2, used_ + n + 4096)); }

    std::string text_;
    std::size_t used_ = 0;
};

} // namespace genicam_dump
