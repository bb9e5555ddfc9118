/*
 * Stores values in inline_ until they outgrow it, then in one heap block that the object owns. A
 * null heap_ means the inline buffer is in use, and data() makes that choice for the element
 * accessors. Because the values are trivially copyable, growth, copies and moves are plain memcpy
 * and no destructors run. Growth replaces the block, so pointers, iterators and views taken
 * earlier no longer hold afterwards.
 */
#pragma once
// A growable array of trivially copyable values with room for N of them in
// the object itself; it moves to the heap only when it grows beyond that.
// Growth never throws: push_back and reserve report failure instead, so the
// formula code can turn an exhausted heap into its own error.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

namespace math_parser {

template <class T, std::size_t N>
class inline_vector {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved with memcpy");
    static_assert(N > 0);

public:
    inline_vector() noexcept = default;
    ~inline_vector() { release(); }

    // Delegates to the default constructor so that the object is already a valid empty vector when
    // assign runs. Copying has no return value to report failure with, so here an exhausted heap
    // does throw.
    inline_vector(const inline_vector& other) : inline_vector()
    {
        if (!assign(other.data(), other.size()))
            throw std::bad_alloc();
    }
    inline_vector& operator=(const inline_vector& other)
    {
        if (this != &other && !assign(other.data(), other.size()))
            throw std::bad_alloc();
        return *this;
    }
    inline_vector(inline_vector&& other) noexcept { take(other); }
    inline_vector& operator=(inline_vector&& other) noexcept
    {
        if (this != &other) {
            // The own block has to go first, since take overwrites heap_ without freeing it.
            release();
            take(other);
        }
        return *this;
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    // True while the values still live in the object itself.
    bool is_inline() const noexcept { return heap_ == nullptr; }

    T* data() noexcept { return heap_ ? heap_ : inline_data(); }
    const T* data() const noexcept { return heap_ ? heap_ : inline_data(); }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }
    std::span<const T> view() const noexcept { return {data(), size_}; }

    bool reserve(std::size_t n) noexcept
    {
        if (n <= capacity_)
            return true;
        // Sizes are kept in 32 bits, so a larger request is refused rather than cut off in the
        // cast below.
        if (n > UINT32_MAX)
            return false;
        T* grown = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}, std::nothrow));
        if (!grown)
            return false;
        if (size_)
            std::memcpy(static_cast<void*>(grown), data(), size_ * sizeof(T));
        // Only after the copy, because data() still points into the old block until then. A failed
        // allocation returns earlier and leaves the contents untouched.
        free_heap();
        heap_ = grown;
        capacity_ = static_cast<uint32_t>(n);
        return true;
    }

    bool push_back(const T& v) noexcept
    {
        // Widened before doubling, so that a capacity of 2^31 becomes 2^32 and is refused by
        // reserve instead of wrapping to 0.
        if (size_ == capacity_ && !reserve(std::size_t{capacity_} * 2))
            return false;
        std::memcpy(static_cast<void*>(data() + size_), &v, sizeof(T));
        ++size_;
        return true;
    }

    bool append(const T* first, std::size_t count) noexcept
    {
        if (count == 0)
            return true;
        if (size_ + count > capacity_) {
            // Doubles, or goes straight to the needed size if that is more: with capacity 10 and
            // size 8, appending 5 reserves 20, appending 30 reserves 38.
            std::size_t want = std::size_t{capacity_} * 2;
            if (want < size_ + count)
                want = size_ + count;
            if (!reserve(want))
                return false;
        }
        std::memcpy(static_cast<void*>(data() + size_), first, count * sizeof(T));
        size_ += static_cast<uint32_t>(count);
        return true;
    }

    // The vector must not be empty, as the unsigned size would wrap.
    void pop_back() noexcept { --size_; }
    // Drops the last n values.
    void shrink_by(std::size_t n) noexcept { size_ -= static_cast<uint32_t>(n); }
    // Keeps the capacity and any heap block for reuse.
    void clear() noexcept { size_ = 0; }

private:
    T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inline_data() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

    bool assign(const T* src, std::size_t count) noexcept
    {
        // Dropping the old values first spares reserve from copying them; if growth then fails,
        // the vector is left empty.
        size_ = 0;
        return append(src, count);
    }
    void free_heap() noexcept
    {
        if (heap_)
            ::operator delete(heap_, std::align_val_t{alignof(T)});
        heap_ = nullptr;
    }
    void release() noexcept
    {
        free_heap();
        size_ = 0;
        capacity_ = N;
    }
    // A heap block changes owner, while inline values must be copied, so pointers to them do not
    // follow the move. The source ends up empty and inline, which keeps its destructor from
    // freeing the block again.
    void take(inline_vector& other) noexcept
    {
        if (other.heap_) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
        } else {
            heap_ = nullptr;
            capacity_ = N;
            if (other.size_)
                std::memcpy(static_cast<void*>(inline_), other.inline_, other.size_ * sizeof(T));
        }
        size_ = other.size_;
        other.heap_ = nullptr;
        other.size_ = 0;
        other.capacity_ = N;
    }

    T* heap_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    alignas(T) std::byte inline_[N * sizeof(T)];
};

} // namespace math_parser
