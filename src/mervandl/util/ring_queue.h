#pragma once
// A first-in first-out queue over one growing ring of slots. Unlike
// std::deque, which allocates a block whenever its end crosses into a new one
// and frees a block whenever its front leaves one, the ring keeps its storage:
// a queue that cycles the same few elements once per frame allocates only
// while it grows to its largest length.
//
// Header only; the virtual camera uses it as well.

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace ovk::util {

template <class T>
class RingQueue {
public:
    RingQueue() = default;
    RingQueue(RingQueue&& other) noexcept { swap(other); }
    RingQueue& operator=(RingQueue&& other) noexcept
    {
        RingQueue(std::move(other)).swap(*this);
        return *this;
    }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;
    ~RingQueue() { clear(); }

    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }

    T& front() noexcept { return slot(0); }
    const T& front() const noexcept { return slot(0); }

    void push_back(T value)
    {
        reserve_one();
        std::construct_at(&slot(size_), std::move(value));
        ++size_;
    }

    void push_front(T value)
    {
        reserve_one();
        const size_t head = head_ == 0 ? capacity_ - 1 : head_ - 1;
        std::construct_at(storage_.get() + head, std::move(value));
        head_ = head;
        ++size_;
    }

    void pop_front() noexcept
    {
        std::destroy_at(&slot(0));
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
        --size_;
    }

    void clear() noexcept
    {
        while (size_ != 0)
            pop_front();
        head_ = 0;
    }

    void swap(RingQueue& other) noexcept
    {
        std::swap(storage_, other.storage_);
        std::swap(capacity_, other.capacity_);
        std::swap(head_, other.head_);
        std::swap(size_, other.size_);
    }

    // Removes every element for which pred holds, keeping the order of the
    // rest; the number removed.
    template <class Pred>
    size_t erase_if(Pred pred)
    {
        size_t kept = 0;
        for (size_t i = 0; i < size_; ++i) {
            if (pred(std::as_const(slot(i))))
                continue;
            if (kept != i)
                slot(kept) = std::move(slot(i));
            ++kept;
        }
        const size_t removed = size_ - kept;
        for (size_t i = kept; i < size_; ++i)
            std::destroy_at(&slot(i));
        size_ = kept;
        return removed;
    }

    template <class Self>
    class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = decltype(std::declval<Self&>().front());
        using pointer = std::remove_reference_t<reference>*;

        basic_iterator() = default;
        basic_iterator(Self* queue, size_t index) : queue_(queue), index_(index) {}
        reference operator*() const { return queue_->slot(index_); }
        pointer operator->() const { return &queue_->slot(index_); }
        basic_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        basic_iterator operator++(int)
        {
            basic_iterator old = *this;
            ++index_;
            return old;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) { return a.index_ == b.index_; }

    private:
        Self* queue_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = basic_iterator<RingQueue>;
    using const_iterator = basic_iterator<const RingQueue>;

    iterator begin() noexcept { return {this, 0}; }
    iterator end() noexcept { return {this, size_}; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size_}; }

private:
    T& slot(size_t i) noexcept { return storage_.get()[wrap(head_ + i)]; }
    const T& slot(size_t i) const noexcept { return storage_.get()[wrap(head_ + i)]; }
    size_t wrap(size_t i) const noexcept { return i >= capacity_ ? i - capacity_ : i; }

    // Room for one more element: a full ring moves into one twice its size.
    void reserve_one()
    {
        if (size_ < capacity_)
            return;
        const size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
        std::unique_ptr<T[], Release> storage(std::allocator<T>().allocate(capacity), Release{capacity});
        for (size_t i = 0; i < size_; ++i) {
            std::construct_at(storage.get() + i, std::move(slot(i)));
            std::destroy_at(&slot(i));
        }
        storage_ = std::move(storage);
        capacity_ = capacity;
        head_ = 0;
    }

    // Gives the raw storage back; the elements are destroyed before.
    struct Release {
        size_t capacity = 0;
        void operator()(T* p) const noexcept { std::allocator<T>().deallocate(p, capacity); }
    };

    std::unique_ptr<T[], Release> storage_{nullptr, Release{}};
    size_t capacity_ = 0;
    size_t head_ = 0;
    size_t size_ = 0;
};

// std::erase and std::erase_if for the ring.
template <class T, class U>
size_t erase(RingQueue<T>& queue, const U& value)
{
    return queue.erase_if([&](const T& element) { return element == value; });
}

template <class T, class Pred>
size_t erase_if(RingQueue<T>& queue, Pred pred)
{
    return queue.erase_if(pred);
}

} // namespace ovk::util
