#pragma once
// The device's part towards a transform source, for tests and benchmarks: the
// next queued buffer of an in-memory upstream, prepared by the caller, handed
// over with one lock and a release action that requeues it upstream.

#include <functional>
#include <memory>

#include "fake_image_source.h"
#include "mervandl/transform_image_source.h"

namespace ovk_test {

inline bool feed_transform(FakeImageSource& upstream, ovk::impl::TransformImageSource& transform,
                           const std::function<void(ovk::impl::ImageBuffer&)>& prepare)
{
    auto held = upstream.hold(1);
    if (held.empty())
        return false;
    ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer> buffer = std::move(held.front());
    prepare(*buffer);
    std::weak_ptr<FakeImageSource> weak = upstream.weak_from_this();
    buffer->set_release_action([weak](ovk::impl::ImageBuffer& b) {
        if (auto up = weak.lock())
            (void)up->requeue_buffer(ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>::share(&b));
    });
    buffer->set_lock_count(1);
    transform.push_input_buffer(buffer);
    return true;
}

} // namespace ovk_test
