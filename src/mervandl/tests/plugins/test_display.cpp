// A headless display for the tests: keeps at most one pending frame, counts
// dropped and rendered frames, and tells window-closed handlers when asked.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "plugin/plugin_info.h"
#include "plugin_logging.h"

namespace {

using ovk::impl::ImageBuffer;
using ovk::impl::ImageBufferPtr;
using ovk::impl::InternalError;
using ovk::impl::make_error;
using ovk::impl::make_success;

// Pixel formats the test display draws: Mono8, RGB8, BGR8, BGRa8.
constexpr uint32_t renderable_formats[] = {0x01080001u, 0x02180014u, 0x02180015u, 0x02200017u};

// Stream buffers the display supplies itself.
class DisplayOwnedBuffer final : public ImageBuffer {
public:
    // The size comes from the caller and is not worked out from the type. The vector zeroes the
    // memory.
    DisplayOwnedBuffer(const ovk::ImageType& type, size_t size)
        : ImageBuffer("TestDisplayBuffer"), type_(type), memory_(size)
    {
    }
    const ovk::ImageType& image_type() const override { return type_; }
    // ptr() is const but hands out writable memory, hence the cast. The vector is never resized,
    // so the address holds for the buffer's lifetime.
    void* ptr() const override { return const_cast<std::byte*>(memory_.data()); }
    size_t buffer_size() const override { return memory_.size(); }

private:
    ovk::ImageType type_;
    std::vector<std::byte> memory_;
};

// A frame in pending_ comes with a lock that the display owes back. Whoever takes the frame out,
// by replacing, drawing or releasing it, unlocks it once, after mutex_ has been let go.
class TestDisplay final : public ovk::display::IDisplay {
public:
    // Gives back the lock of a frame that was shown but not drawn, so its owner gets it back when
    // the display goes.
    ~TestDisplay() override { release_buffers(); }

    bool can_create_buffers() override
    {
        // Read on every call, so a change of the environment takes effect at once. Only the first
        // character counts: "1" and "10" say yes, while "true", an empty value or an unset
        // variable say no.
        const char* value = std::getenv("OVK_TEST_DISPLAY_CREATES_BUFFERS");
        return value && *value == '1';
    }

    ovk::impl::result<ImageBufferPtr> create_buffer(const ovk::ImageType& type, size_t buffer_size, int) override
    {
        return ovk::impl::make_refcounted<DisplayOwnedBuffer>(type, buffer_size);
    }

    // An empty pointer clears the display. Showing A then B returns A and counts one drop;
    // clearing afterwards returns B and the count stays at 1.
    InternalError display_buffer(const ImageBufferPtr& buffer) override
    {
        ImageBufferPtr replaced;
        {
            std::lock_guard lock(mutex_);
            replaced = std::exchange(pending_, buffer);
            if (replaced && buffer)
                ++stats_.num_frames_dropped;
        }
        // The lock goes back outside the mutex: the release action may queue
        // the buffer to a producer.
        if (replaced)
            replaced->unlock();
        return make_success();
    }

    InternalError get_stats(OVK_DISPLAY_STATS& stats) override
    {
        std::lock_guard lock(mutex_);
        stats = stats_;
        return make_success();
    }

    InternalError set_render_position(OVK_DISPLAY_RENDER_POSITION position, int, int, int, int) override
    {
        // Relies on the positions being consecutive numbers. The position is checked but not
        // stored, since nothing is really drawn.
        if (position < OVK_DISPLAY_RENDER_POSITION_TOPLEFT || position > OVK_DISPLAY_RENDER_POSITION_CUSTOM)
            return make_error(7, "Unknown render position");
        return make_success();
    }

    InternalError release_buffers() override { return display_buffer({}); }

    InternalError register_window_closed(std::function<void()> on_closed) override
    {
        std::lock_guard lock(mutex_);
        // Holds one handler: a new one replaces the old, and an empty function removes it.
        on_closed_ = std::move(on_closed);
        return make_success();
    }

    InternalError external_opengl_initialize() override
    {
        std::lock_guard lock(mutex_);
        initialized_ = true;
        return make_success();
    }

    // Draws (consumes) the pending frame.
    InternalError external_opengl_render(int width, int height) override
    {
        ImageBufferPtr frame;
        {
            std::lock_guard lock(mutex_);
            // Both checks come before the frame is taken, so a refused draw leaves it pending for
            // the next one.
            if (!initialized_)
                return make_error(3, "Display is not initialized");
            if (width <= 0 || height <= 0)
                return make_error(7, "Window size must be positive");
            // Taking and counting happen under one lock, so the statistics cannot show a frame as
            // drawn while it is still pending. With none pending the draw still succeeds and
            // counts nothing.
            frame = std::exchange(pending_, {});
            if (frame)
                ++stats_.num_frames_displayed;
        }
        // Outside the mutex, for the same reason as in display_buffer.
        if (frame)
            frame->unlock();
        return make_success();
    }

    InternalError external_opengl_notify_window_closed() override
    {
        std::function<void()> on_closed;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the handler runs without the mutex. It may then call back into the
            // display, which would otherwise lock a non-recursive mutex twice.
            on_closed = on_closed_;
        }
        if (on_closed)
            on_closed();
        return make_success();
    }

    InternalError can_render(const ovk::ImageType& type) override
    {
        // Only the pixel format decides; width and height are not looked at.
        for (uint32_t format : renderable_formats)
            if (type.pixel_format == format)
                return make_success();
        return make_error(8, "The test display draws Mono8, RGB8, BGR8 and BGRa8 only");
    }

private:
    std::mutex mutex_;
    ImageBufferPtr pending_;
    OVK_DISPLAY_STATS stats_{};
    std::function<void()> on_closed_;
    bool initialized_ = false;
};

// Not const, because get_item fills in the factory.
ExternalDisplayInfo display_item{display_api_version_min, "Test Display", {}};

const void* get_item(int32_t index)
{
    if (index != 0)
        return nullptr;
    // Filled on the first request. Later requests return the same item unchanged.
    if (!display_item.create)
        display_item.create = []() -> ovk::impl::result<std::unique_ptr<ovk::display::IDisplay>> {
            return std::make_unique<TestDisplay>();
        };
    return &display_item;
}

// The null version is replaced by describe() in the export below. The item count of 1 has to match
// the single index that get_item accepts.
PluginInfo plugin_info{plugin_api_version_min, nullptr, "Test Display Library", PluginType_ExternalDisplay, 1,
                       &get_item};

} // namespace

OVK_PLUGIN_EXPORT const PluginInfo* ovk_plugin_get_info(const ovk::impl::LogConfig* host_config)
{
    return ovk::test_plugin::describe(plugin_info, host_config);
}
