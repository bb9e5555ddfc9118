// Intrusive reference counting for every object the C API hands out.
//
// An object starts with one reference, owned by whoever created it. C handles
// expose that count directly through their _ref/_unref pair; C++ code holds
// objects through refcounted_ptr.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace ovk::impl {

class RefCounted {
public:
    // The debug name only documents what the object is at the creation site.
    explicit RefCounted(const char* /*debug_name*/) noexcept {}
    virtual ~RefCounted() = default;

    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void ref() const noexcept { refcount_.fetch_add(1, std::memory_order_relaxed); }

    // The thread whose decrement reaches zero deletes the object.
    void unref() const noexcept
    {
        if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int32_t ref_count() const noexcept { return refcount_.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int32_t> refcount_{1};
};

// Counted pointer to a RefCounted object. adopt() takes over a reference the
// caller already owns (a freshly constructed object); share() adds one.
template <class T>
class refcounted_ptr {
public:
    using element_type = T;

    refcounted_ptr() noexcept = default;
    refcounted_ptr(std::nullptr_t) noexcept {}

    static refcounted_ptr adopt(T* p) noexcept { return refcounted_ptr(p, adopt_tag{}); }
    static refcounted_ptr share(T* p) noexcept
    {
        if (p)
            p->ref();
        return refcounted_ptr(p, adopt_tag{});
    }

    refcounted_ptr(const refcounted_ptr& o) noexcept : p_(o.p_)
    {
        if (p_)
            p_->ref();
    }
    refcounted_ptr(refcounted_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}

    template <class U>
        requires std::is_convertible_v<U*, T*>
    refcounted_ptr(const refcounted_ptr<U>& o) noexcept : p_(o.get())
    {
        if (p_)
            p_->ref();
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    refcounted_ptr(refcounted_ptr<U>&& o) noexcept : p_(o.release())
    {
    }

    ~refcounted_ptr()
    {
        if (p_)
            p_->unref();
    }

    refcounted_ptr& operator=(const refcounted_ptr& o) noexcept
    {
        refcounted_ptr(o).swap(*this);
        return *this;
    }
    refcounted_ptr& operator=(refcounted_ptr&& o) noexcept
    {
        refcounted_ptr(std::move(o)).swap(*this);
        return *this;
    }
    refcounted_ptr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr))
            p->unref();
    }
    // Gives up ownership of the reference without dropping it.
    [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }
    void swap(refcounted_ptr& o) noexcept { std::swap(p_, o.p_); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    friend bool operator==(const refcounted_ptr& a, const refcounted_ptr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const refcounted_ptr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    struct adopt_tag {};
    refcounted_ptr(T* p, adopt_tag) noexcept : p_(p) {}

    T* p_ = nullptr;
};

template <class T, class... Args>
refcounted_ptr<T> make_refcounted(Args&&... args)
{
    return refcounted_ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace ovk::impl
