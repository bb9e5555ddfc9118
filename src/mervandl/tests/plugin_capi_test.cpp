// The display and video-writer C functions over handles made here from fake
// plug-in objects, the registry walks of a library without plug-ins, and the
// plug-in section of the version report.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/property_map.h"
#include "genicam_parser/genicam_document.h"
#include "image_buffer_test_util.h"
#include "log_capture.h"
#include "mervandl/image_buffer.h"
#include "mervandl/last_error.h"
#include "mervandl/plugin_loader.h"
#include "ovkcore.h"
#include "plugin/ovk_display_handle.h"
#include "plugin/ovk_videowriter_handle.h"

using namespace ovk::impl;
using ovk::c_interface::OVK_DISPLAY;
using ovk::c_interface::OVK_VIDEO_WRITER;
using ovk_test::last_error_code;
using ovk_test::last_error_text;

namespace {

constexpr OVK_PIXEL_FORMAT mono8 = ovk_test::pfnc::Mono8;

// A frame over test memory whose release action is observable.
struct TrackedFrame {
    // Parentheses matter: they make 32 bytes of value 7, where braces would make the two bytes 32
    // and 7. 32 is 8 x 4 pixels at one byte each.
    std::vector<uint8_t> memory = std::vector<uint8_t>(32, 7);
    ImageBufferPtr buffer;
    OVK_IMAGE_BUFFER* handle = nullptr;
    bool released = false;

    // The release action is set before the first lock is taken, so no return of the frame can be
    // missed. It captures this object, hence a frame must not be copied or moved, and whoever
    // holds a lock has to give it back before the frame goes out of scope.
    TrackedFrame()
    {
        buffer = make_refcounted<WrappedImageBuffer>(memory.data(), memory.size(), ovk::ImageType{mono8, 8, 4}, 8);
        buffer->set_release_action([this](ImageBuffer&) { released = true; });
        buffer->lock(); // the handle's own use
        // The handle stands for the lock taken just before. Unlocking is left to
        // ovk_imagebuffer_unref, so a frame in nobody else's use has a lock count of 1.
        handle = new OVK_IMAGE_BUFFER(buffer);
    }
    ~TrackedFrame() { drop_handle(); }
    void drop_handle()
    {
        ovk_imagebuffer_unref(handle);
        // Clearing the handle lets a test drop it early: the destructor then passes null and does
        // not give the same reference back twice.
        handle = nullptr;
    }
};

// What a fake display saw; outlives the display so tests can look after it is gone.
struct DisplayTrace {
    // The pointer keeps the buffer object alive; the lock is what keeps the frame from being
    // released.
    std::vector<ImageBufferPtr> held; // frames whose lock the display keeps
    int cleared = 0;
    std::vector<int> position;
    // The callback that the display handle registers. Tests call it to play the closing of the
    // window.
    std::function<void()> on_closed;
    bool destroyed = false;
    int32_t fail_code = 0; // every operation fails with this code when set
    // Takes precedence over the failure code, because outcome looks at it first.
    bool throws = false;
};

// A display that shows nothing and writes what it is asked to do into the shared trace. Most
// operations end in outcome, so a test can switch them to failing or throwing at any time after
// construction.
class FakeDisplay final : public ovk::display::IDisplay {
public:
    explicit FakeDisplay(std::shared_ptr<DisplayTrace> trace, bool accept_window_closed = true)
        : trace_(std::move(trace)), accept_window_closed_(accept_window_closed)
    {
    }
    // Gives back one lock for each recorded frame, also when the same buffer was shown repeatedly,
    // and only then marks the display as gone. The list itself stays in the trace.
    ~FakeDisplay() override
    {
        for (ImageBufferPtr& b : trace_->held)
            b->unlock();
        trace_->destroyed = true;
    }

    bool can_create_buffers() override { return false; }
    result<ImageBufferPtr> create_buffer(const ovk::ImageType&, size_t, int) override
    {
        return unexpected(make_error(2, "not here"));
    }
    // Takes over the lock that comes with a frame. It stores the frame before asking for the
    // outcome, so the display owns it even if the call then fails or throws. A null buffer means
    // "clear".
    InternalError display_buffer(const ImageBufferPtr& buffer) override
    {
        if (buffer)
            trace_->held.push_back(buffer);
        else
            ++trace_->cleared;
        return outcome();
    }
    // Fixed, different numbers, so that swapped fields would be noticed.
    InternalError get_stats(OVK_DISPLAY_STATS& stats) override
    {
        stats = {3, 4};
        return outcome();
    }
    InternalError set_render_position(OVK_DISPLAY_RENDER_POSITION position, int x, int y, int w, int h) override
    {
        trace_->position = {position, x, y, w, h};
        return outcome();
    }
    InternalError release_buffers() override { return outcome(); }
    InternalError register_window_closed(std::function<void()> on_closed) override
    {
        // Falls back to the base class, whose answer is an error saying that the event is not
        // implemented.
        if (!accept_window_closed_)
            return IDisplay::register_window_closed(std::move(on_closed));
        trace_->on_closed = std::move(on_closed);
        // Does not use outcome, so the failure switches have no influence on registration.
        return make_success();
    }
    InternalError can_render(const ovk::ImageType&) override { return outcome(); }

private:
    // The common end of the operations: throws, returns the chosen code or reports success.
    InternalError outcome()
    {
        if (trace_->throws)
            throw std::runtime_error("display threw");
        return trace_->fail_code ? make_error(trace_->fail_code, "display says no") : make_success();
    }

    std::shared_ptr<DisplayTrace> trace_;
    bool accept_window_closed_;
};

// Gives each test a display handle over a fake and a trace that outlives it.
class DisplayCapi : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace = std::make_shared<DisplayTrace>();
        display = new OVK_DISPLAY(std::make_unique<FakeDisplay>(trace));
    }
    // Returns the one reference that SetUp created. A test that releases the display itself has to
    // set the pointer to null, which ovk_display_unref accepts.
    void TearDown() override { ovk_display_unref(display); }

    std::shared_ptr<DisplayTrace> trace;
    OVK_DISPLAY* display = nullptr;
};

// Collects the calls of handlers and deleters in order.
struct HandlerLog {
    std::vector<std::string> events;
};
// Two separate functions with different marks, so that a test can tell which handler ran with the
// same user pointer.
void log_closed_a(OVK_DISPLAY*, void* user)
{
    static_cast<HandlerLog*>(user)->events.push_back("a");
}
void log_closed_b(OVK_DISPLAY*, void* user)
{
    static_cast<HandlerLog*>(user)->events.push_back("b");
}
// User data for one registration. It is passed to the handler as well as to the deleter and must
// live until the deleter has run.
struct Registration {
    HandlerLog* log;
    const char* name;
    DisplayTrace* display_state = nullptr; // when set, the deleter notes whether the display still lived
};
void registration_closed(OVK_DISPLAY*, void* user)
{
    auto* r = static_cast<Registration*>(user);
    r->log->events.push_back(std::string("closed ") + r->name);
}
void registration_deleted(void* user)
{
    auto* r = static_cast<Registration*>(user);
    std::string event = std::string("deleted ") + r->name;
    // A deleter that runs too late leaves a different text in the log, so the plain expected
    // strings also prove that it ran while the display still existed.
    if (r->display_state && r->display_state->destroyed)
        event += " after display";
    r->log->events.push_back(event);
}

// Follows registrations from adding to deletion. What identifies one is the handler together with
// its user pointer.
TEST_F(DisplayCapi, WindowClosedRegistrationsAndTheirDeleters)
{
    HandlerLog log;
    Registration one{&log, "1", trace.get()}, two{&log, "2", trace.get()}, three{&log, "3", trace.get()};
    // The same handler with two user pointers is two registrations.
    ASSERT_TRUE(ovk_display_event_add_window_closed(display, &registration_closed, &one, &registration_deleted));
    ASSERT_TRUE(ovk_display_event_add_window_closed(display, &registration_closed, &two, &registration_deleted));
    ASSERT_TRUE(ovk_display_event_add_window_closed(display, &registration_closed, &three, &registration_deleted));

    // The same pair again is refused with code 60. The log is not cleared before the next
    // comparison, which therefore also shows that a refused registration does not run the deleter.
    EXPECT_FALSE(ovk_display_event_add_window_closed(display, &registration_closed, &one, &registration_deleted));
    EXPECT_EQ(last_error_code(), 60);
    EXPECT_EQ(last_error_text(), "ovk_display_event_add_window_closed: Failed to register window-closed event: The "
                                 "specified handler is already registered");

    // Handlers are called in the order in which they were added.
    trace->on_closed();
    EXPECT_EQ(log.events, (std::vector<std::string>{"closed 1", "closed 2", "closed 3"}));

    log.events.clear();
    ASSERT_TRUE(ovk_display_event_remove_window_closed(display, &registration_closed, &two));
    // Outside a notification the deleter runs during the removal itself, and only for the
    // registration removed.
    EXPECT_EQ(log.events, std::vector<std::string>{"deleted 2"});
    // The pair is gone now, so removing it again fails with code 61, and no second deletion takes
    // place.
    EXPECT_FALSE(ovk_display_event_remove_window_closed(display, &registration_closed, &two));
    EXPECT_EQ(last_error_code(), 61);
    EXPECT_EQ(last_error_text(), "ovk_display_event_remove_window_closed: Failed to unregister window-closed event: "
                                 "The specified handler is not registered");

    // The last reference: every remaining deleter once, then the display.
    log.events.clear();
    // This is the only reference, so the display is destroyed within the call. Registration 2 is
    // already deleted and must not appear again.
    ovk_display_unref(display);
    display = nullptr;
    EXPECT_EQ(log.events, (std::vector<std::string>{"deleted 1", "deleted 3"}));
    EXPECT_TRUE(trace->destroyed);
}

// User data of a handler that unregisters itself. The -1 stands for "not deleted yet"; afterwards
// the field holds the number of calls made up to that moment.
struct SelfRemover {
    OVK_DISPLAY* display;
    int calls = 0;
    int deleted = 0;
    int calls_when_deleted = -1;
};
void remove_myself(OVK_DISPLAY* display, void* user)
{
    auto* s = static_cast<SelfRemover*>(user);
    ++s->calls;
    // Removal is allowed from within the handler. The entry has to stay usable until the
    // notification ends, because the running handler still works with its user data.
    EXPECT_TRUE(ovk_display_event_remove_window_closed(display, &remove_myself, user));
    // Still inside the notification: the deleter waits for its end.
    EXPECT_EQ(s->deleted, 0);
}
void self_remover_deleted(void* user)
{
    auto* s = static_cast<SelfRemover*>(user);
    ++s->deleted;
    // Keeps the count at deletion time, which shows that the deleter ran after the call and not
    // before it.
    s->calls_when_deleted = s->calls;
}

// The second handler is there to show that removing an entry during the walk does not skip the one
// after it.
TEST_F(DisplayCapi, HandlerThatRemovesItselfIsNotCalledAgain)
{
    SelfRemover s{display};
    HandlerLog other;
    ASSERT_TRUE(ovk_display_event_add_window_closed(display, &remove_myself, &s, &self_remover_deleted));
    ASSERT_TRUE(ovk_display_event_add_window_closed(display, &log_closed_a, &other, nullptr));
    trace->on_closed();
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(s.calls_when_deleted, 1);
    // A second notification reaches only the remaining handler: the first one's counters stay at
    // 1, while the other has two entries.
    trace->on_closed();
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(other.events, (std::vector<std::string>{"a", "a"}));
}

// A handler added during a notification is first called at the next one.
void add_b(OVK_DISPLAY* display, void* user)
{
    // The result is ignored on purpose: at the second notification the same pair is registered
    // already and the attempt is refused, which is why only one "b" appears.
    ovk_display_event_add_window_closed(display, &log_closed_b, user, nullptr);
    static_cast<HandlerLog*>(user)->events.push_back("a");
}

// The first notification gives "a" alone although the new handler is registered by then; the
// second gives "a" and then "b".
TEST_F(DisplayCapi, HandlerAddedDuringNotificationWaitsForTheNext)
{
    HandlerLog log;
    ASSERT_TRUE(ovk_display_event_add_window_closed(display, &add_b, &log, nullptr));
    trace->on_closed();
    EXPECT_EQ(log.events, std::vector<std::string>{"a"});
    trace->on_closed();
    EXPECT_EQ(log.events, (std::vector<std::string>{"a", "a", "b"}));
}

// Separate from the other fixture because logging has to be running before the display handle is
// built.
class DisplayWithDefaults : public ovk::test::LogCapture {};

TEST_F(DisplayWithDefaults, RefusedWindowClosedAndMissingOpenGlFunctions)
{
    // The line looked for below is written while the handle is constructed, so the capture must
    // start first.
    start_logging(spdlog::level::err, spdlog::level::err);
    auto trace = std::make_shared<DisplayTrace>();
    // The second argument makes the fake refuse the window-closed callback. The handle is still
    // usable, only without notifications.
    OVK_DISPLAY* display = new OVK_DISPLAY(std::make_unique<FakeDisplay>(trace, false));
    bool found = false;
    for (const std::string& line : lines())
        found |= line.find("Failed to register window-closed event for display. Window-closed notifications will "
                           "not work. (Window-closed event is not implemented by this display)") != std::string::npos;
    EXPECT_TRUE(found);

    HandlerLog log;
    EXPECT_FALSE(ovk_display_event_add_window_closed(display, &log_closed_a, &log, nullptr));
    EXPECT_EQ(last_error_code(), 3);
    EXPECT_EQ(last_error_text(), "ovk_display_event_add_window_closed: Failed to register window-closed event: "
                                 "Window-closed notification is not supported by this display");
    // Removing reports code 3 like adding does, and not "not registered", since the lack of
    // support is noticed first.
    EXPECT_FALSE(ovk_display_event_remove_window_closed(display, &log_closed_a, &log));
    EXPECT_EQ(last_error_code(), 3);
    EXPECT_EQ(last_error_text(), "ovk_display_event_remove_window_closed: Failed to unregister window-closed event: "
                                 "Window-closed notification is not supported by this display");

    // The fake does not override the OpenGL functions, so these calls reach the defaults of the
    // base class. The closures use the display only when called in the loop.
    const std::pair<const char*, std::function<bool()>> external[] = {
        {"ovk_display_external_opengl_initialize", [&] { return ovk_display_external_opengl_initialize(display); }},
        {"ovk_display_external_opengl_render", [&] { return ovk_display_external_opengl_render(display, 640, 480); }},
        {"ovk_display_external_opengl_notify_window_closed",
         [&] { return ovk_display_external_opengl_notify_window_closed(display); }},
    };
    for (const auto& [name, call] : external) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call());
        EXPECT_EQ(last_error_code(), 2);
        // The display's own message, without a context.
        EXPECT_EQ(last_error_text(), std::string(name) + ": External OpenGL functions not implemented for this display");
    }
    ovk_display_unref(display);
}

// Each call gets one null argument where a value is needed and must fail with code 7 before the
// display is asked.
TEST_F(DisplayCapi, ArgumentsAreCheckedFirst)
{
    OVK_DISPLAY_STATS stats{};
    const OVK_IMAGE_TYPE type{mono8, 8, 4};
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"pDisplay == NULL", [&] { return ovk_display_display_buffer(nullptr, nullptr); }},
        {"pDisplay == NULL", [&] { return ovk_display_get_stats(nullptr, &stats); }},
        {"stats == NULL", [&] { return ovk_display_get_stats(display, nullptr); }},
        {"pDisplay == NULL", [&] { return ovk_display_set_render_position(nullptr, 0, 0, 0, 0, 0); }},
        {"pDisplay == NULL", [&] { return ovk_display_can_render(nullptr, &type); }},
        {"image_type == NULL", [&] { return ovk_display_can_render(display, nullptr); }},
        {"pDisplay == NULL", [&] { return ovk_display_external_opengl_initialize(nullptr); }},
        {"pDisplay == NULL", [&] { return ovk_display_external_opengl_render(nullptr, 1, 1); }},
        {"pDisplay == NULL", [&] { return ovk_display_external_opengl_notify_window_closed(nullptr); }},
        {"pDisplay == NULL", [&] { return ovk_display_event_add_window_closed(nullptr, &log_closed_a, nullptr, nullptr); }},
        {"handler == NULL", [&] { return ovk_display_event_add_window_closed(display, nullptr, nullptr, nullptr); }},
        {"pDisplay == NULL", [&] { return ovk_display_event_remove_window_closed(nullptr, &log_closed_a, nullptr); }},
        {"handler == NULL", [&] { return ovk_display_event_remove_window_closed(display, nullptr, nullptr); }},
    };
    for (const auto& [message, call] : cases) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(call());
        EXPECT_EQ(last_error_code(), 7);
        // Compares only the part after the function's name, because the table does not list the
        // names.
        EXPECT_NE(last_error_text().find(std::string(": ") + message), std::string::npos) << last_error_text();
    }
    // Null passes through both reference functions without an error, as the fixture's clean-up
    // needs.
    EXPECT_EQ(ovk_display_ref(nullptr), nullptr);
    ovk_display_unref(nullptr);
    // Taking a reference returns the same pointer. The unref after it balances the count, so the
    // display is still alive for TearDown.
    EXPECT_EQ(ovk_display_ref(display), display);
    ovk_display_unref(display);
}

// Checks who owns a frame's lock after it was handed to the display, for a call that succeeds and
// one that fails.
TEST_F(DisplayCapi, ShownFramesBelongToTheDisplayEvenWhenItFails)
{
    TrackedFrame shown, refused;
    ASSERT_TRUE(ovk_display_display_buffer(display, shown.handle));
    // One lock belongs to the handle and one was taken for the display.
    EXPECT_EQ(shown.buffer->lock_count(), 2);

    trace->fail_code = 21;
    EXPECT_FALSE(ovk_display_display_buffer(display, refused.handle));
    EXPECT_EQ(last_error_code(), 21);
    EXPECT_EQ(last_error_text(), "ovk_display_display_buffer: Failed to display buffer: display says no");
    // A failed call does not take the lock back: the display had the frame already and may still
    // be using it, so the count is 2 here too.
    EXPECT_EQ(refused.buffer->lock_count(), 2);

    // The program lets go; the memory comes back only when the display does.
    shown.drop_handle();
    refused.drop_handle();
    // The program's own locks are gone, yet those of the display hold both frames.
    EXPECT_FALSE(shown.released || refused.released);
    // The display has to go inside the test. TearDown runs after the local frames are destroyed,
    // and their release actions would then write into dead objects.
    ovk_display_unref(display);
    display = nullptr;
    EXPECT_TRUE(shown.released && refused.released);
}

// Null is a valid buffer here and asks for an empty display; its failures carry a message of their
// own.
TEST_F(DisplayCapi, NullBufferClearsTheDisplay)
{
    EXPECT_TRUE(ovk_display_display_buffer(display, nullptr));
    EXPECT_EQ(last_error_code(), 0);
    EXPECT_EQ(trace->cleared, 1);
    trace->fail_code = 3;
    EXPECT_FALSE(ovk_display_display_buffer(display, nullptr));
    EXPECT_EQ(last_error_text(), "ovk_display_display_buffer: Failed to clear display: display says no");
}

// Checks that values pass through unchanged in both directions, then that an error keeps the
// display's code and gets the function's context put in front of its text.
TEST_F(DisplayCapi, OperationsForwardAndWrapTheDisplaysErrors)
{
    OVK_DISPLAY_STATS stats{};
    ASSERT_TRUE(ovk_display_get_stats(display, &stats));
    // The numbers are the fixed ones of the fake: three displayed, four dropped.
    EXPECT_EQ(stats.num_frames_displayed, 3u);
    EXPECT_EQ(stats.num_frames_dropped, 4u);
    // Values are not checked here; the display decides.
    ASSERT_TRUE(ovk_display_set_render_position(display, 17, -1, 2, -3, 4));
    EXPECT_EQ(trace->position, (std::vector<int>{17, -1, 2, -3, 4}));

    trace->fail_code = 8;
    const OVK_IMAGE_TYPE type{mono8, 8, 4};
    const std::pair<std::string, std::function<bool()>> cases[] = {
        {"ovk_display_get_stats: Failed to query display statistics: display says no",
         [&] { return ovk_display_get_stats(display, &stats); }},
        {"ovk_display_set_render_position: Failed to set render position: display says no",
         [&] { return ovk_display_set_render_position(display, 0, 0, 0, 0, 0); }},
        {"ovk_display_can_render: Unable to render image type Mono8 (8x4): display says no",
         [&] { return ovk_display_can_render(display, &type); }},
    };
    // The can_render message also contains the image type as text, which is formatted after the
    // display has failed.
    for (const auto& [text, call] : cases) {
        EXPECT_FALSE(call());
        EXPECT_EQ(last_error_code(), 8);
        EXPECT_EQ(last_error_text(), text);
    }
}

// An exception must not cross the C boundary. It is turned into code 2, and its text takes the
// place of the display's message.
TEST_F(DisplayCapi, ExceptionsFromTheDisplayStayInside)
{
    trace->throws = true;
    OVK_DISPLAY_STATS stats{};
    const OVK_IMAGE_TYPE type{mono8, 8, 4};
    EXPECT_FALSE(ovk_display_get_stats(display, &stats));
    EXPECT_EQ(last_error_code(), 2);
    EXPECT_EQ(last_error_text(), "ovk_display_get_stats: Failed to query display statistics: display threw");
    EXPECT_FALSE(ovk_display_can_render(display, &type));
    EXPECT_EQ(last_error_code(), 2);
    EXPECT_FALSE(ovk_display_display_buffer(display, nullptr));
    EXPECT_EQ(last_error_code(), 2);
}

// ---- video writer ---------------------------------------------------------------

struct WriterTrace {
    std::vector<std::string> paths;
    std::vector<double> rates;
    std::vector<ImageBufferPtr> held; // frames the writer still encodes from
    int copies = 0;
    int32_t fail_code = 0;
    bool throws = false;
};

// A writer that encodes nothing. It records its calls and keeps the frames handed to it until a
// test tells it to let go or it is destroyed.
class FakeWriter final : public ovk::vidwrite::IVideoWriter {
public:
    explicit FakeWriter(std::shared_ptr<WriterTrace> trace) : trace_(std::move(trace))
    {
        // Builds real settings from a minimal document with one integer, so that the property
        // functions can be tested on them.
        settings_ = make_document_property_map(GenICam::impl::create_document_from_string(
            R"(<?xml version="1.0"?><RegisterDescription ModelName="W" VendorName="T">)"
            R"(<Integer Name="Bitrate"><Value>4000</Value></Integer></RegisterDescription>)"));
    }
    ~FakeWriter() override { let_go(); }

    // Gives back the locks of frames still held (the pipeline is done).
    void let_go()
    {
        for (ImageBufferPtr& b : trace_->held)
            b->unlock();
        // Emptying the list keeps the destructor from unlocking the same frames a second time.
        trace_->held.clear();
    }

    // Hands out the same map each time, which is why a change made through one handle is visible
    // through another.
    std::shared_ptr<ovk::c_interface::IPropertyMap> get_property_map() override { return settings_; }
    InternalError begin_file(const std::filesystem::path& path, const ovk::ImageType&, double rate) override
    {
        // Stores the path's native bytes, so a test can compare the name without any conversion.
        trace_->paths.push_back(path.native());
        trace_->rates.push_back(rate);
        return outcome();
    }
    InternalError finish_file() override { return outcome(); }
    // The caller has taken a lock for the writer before this call. On success the writer keeps it;
    // on an error return the writer gives it back itself; if it throws before taking over, the
    // caller has to.
    InternalError add_frame(const ovk::vidwrite::BufferPtr& buffer) override
    {
        // Has to come first, so that the exception leaves the lock with the caller.
        if (trace_->throws) // before it takes the lock over
            throw std::runtime_error("writer threw");
        if (trace_->fail_code) {
            // Without this a refused frame would stay locked, as the caller does not unlock after
            // an error that was returned.
            buffer->unlock();
            return outcome();
        }
        trace_->held.push_back(buffer);
        return outcome();
    }
    // Works on a copy, so it neither takes nor returns a lock and only counts the call.
    InternalError add_frame_copy(const ImageBuffer&) override
    {
        ++trace_->copies;
        return outcome();
    }

private:
    InternalError outcome()
    {
        if (trace_->throws)
            throw std::runtime_error("writer threw");
        return trace_->fail_code ? make_error(trace_->fail_code, "writer says no") : make_success();
    }

    std::shared_ptr<WriterTrace> trace_;
    std::shared_ptr<PropertyMapImpl> settings_;
};

// Gives each test a writer handle and direct access to the fake behind it.
class VideoWriterCapi : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace = std::make_shared<WriterTrace>();
        auto object = std::make_shared<FakeWriter>(trace);
        // A plain pointer, taken before the ownership moves into the handle. It is valid only as
        // long as the writer lives.
        fake = object.get();
        writer = new OVK_VIDEO_WRITER(std::move(object));
    }
    void TearDown() override { ovk_videowriter_unref(writer); }

    std::shared_ptr<WriterTrace> trace;
    FakeWriter* fake = nullptr;
    OVK_VIDEO_WRITER* writer = nullptr;
};

// Goes through the argument errors, then shows that a good call passes name and rate on unchanged.
TEST_F(VideoWriterCapi, BeginFileChecksArgumentsBeforeTheWriter)
{
    const OVK_IMAGE_TYPE type{mono8, 8, 4};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The row with a null file name also has an invalid rate and expects the message about the
    // name, which fixes the order of the two checks.
    const struct {
        OVK_VIDEO_WRITER* writer;
        const char* file;
        const OVK_IMAGE_TYPE* type;
        double rate;
        const char* message;
    } cases[] = {
        {nullptr, "a.mp4", &type, 25, "pVideoWriter == NULL"},
        {writer, nullptr, &type, nan, "file_name == NULL"},
        {writer, "a.mp4", nullptr, 25, "image_type == NULL"},
        {writer, "a.mp4", &type, 0, "Invalid frame rate"},
        {writer, "a.mp4", &type, -25, "Invalid frame rate"},
        {writer, "a.mp4", &type, nan, "Invalid frame rate"},
        {writer, "a.mp4", &type, inf, "Invalid frame rate"},
        {writer, "a.mp4", &type, -inf, "Invalid frame rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(ovk_videowriter_begin_file(c.writer, c.file, c.type, c.rate));
        EXPECT_EQ(last_error_code(), 7);
        EXPECT_EQ(last_error_text(), std::string("ovk_videowriter_begin_file: ") + c.message);
    }
    // None of the refused calls may have reached the writer.
    EXPECT_TRUE(trace->paths.empty());

    // The name's bytes reach the writer unchanged, whatever their encoding.
    ASSERT_TRUE(ovk_videowriter_begin_file(writer, "clip-\xff\xfe.mp4", &type, 0.5));
    // The bytes 0xFF and 0xFE are not valid UTF-8, so any conversion on the way would change or
    // reject them.
    EXPECT_EQ(trace->paths, std::vector<std::string>{"clip-\xff\xfe.mp4"});
    // Rates below one frame per second are allowed: 0.5 is one frame in two seconds.
    EXPECT_EQ(trace->rates, std::vector<double>{0.5});
}

// The writer's code comes through unchanged and its text gets the context of the call. The two
// ways of adding a frame share the same context but keep their own function names.
TEST_F(VideoWriterCapi, WriterErrorsCarryTheirContext)
{
    trace->fail_code = 201;
    const OVK_IMAGE_TYPE type{mono8, 8, 4};
    TrackedFrame frame;
    const std::pair<std::string, std::function<bool()>> cases[] = {
        {"ovk_videowriter_begin_file: Failed to begin video file: writer says no",
         [&] { return ovk_videowriter_begin_file(writer, "a.mp4", &type, 25); }},
        {"ovk_videowriter_finish_file: Failed to finish video file: writer says no",
         [&] { return ovk_videowriter_finish_file(writer); }},
        {"ovk_videowriter_add_frame: Failed to add frame: writer says no",
         [&] { return ovk_videowriter_add_frame(writer, frame.handle); }},
        {"ovk_videowriter_add_frame_copy: Failed to add frame: writer says no",
         [&] { return ovk_videowriter_add_frame_copy(writer, frame.handle); }},
    };
    for (const auto& [text, call] : cases) {
        EXPECT_FALSE(call());
        EXPECT_EQ(last_error_code(), 201);
        EXPECT_EQ(last_error_text(), text);
    }
    // A refused frame's lock came back.
    EXPECT_EQ(frame.buffer->lock_count(), 1);

    trace->fail_code = 0;
    // An exception is reported with the same context as a returned error, but with code 2.
    trace->throws = true;
    EXPECT_FALSE(ovk_videowriter_finish_file(writer));
    EXPECT_EQ(last_error_code(), 2);
    EXPECT_EQ(last_error_text(), "ovk_videowriter_finish_file: Failed to finish video file: writer threw");
}

// Covers the case where the writer never took the frame over, so the C function itself has to
// return the lock it took.
TEST_F(VideoWriterCapi, AFrameTheWriterThrowsOnComesBack)
{
    trace->throws = true;
    TrackedFrame frame;
    // The second round shows that the balance holds: a lock left behind would give 2, and one
    // returned too often would give less than 1.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(ovk_videowriter_add_frame(writer, frame.handle));
        EXPECT_EQ(last_error_code(), 2);
        EXPECT_EQ(last_error_text(), "ovk_videowriter_add_frame: Failed to add frame: writer threw");
        EXPECT_EQ(frame.buffer->lock_count(), 1); // only the handle's own
    }
    EXPECT_TRUE(trace->held.empty());
    frame.drop_handle();
    // With no other lock left, dropping the handle releases the frame at once.
    EXPECT_TRUE(frame.released);
}

// Follows a frame that is added twice. Each successful call takes its own lock, while adding a
// copy takes none that lasts.
TEST_F(VideoWriterCapi, HandedOverFramesReturnOnlyWhenTheWriterLetsGo)
{
    TrackedFrame frame;
    ASSERT_TRUE(ovk_videowriter_add_frame(writer, frame.handle));
    ASSERT_TRUE(ovk_videowriter_add_frame(writer, frame.handle));
    EXPECT_EQ(frame.buffer->lock_count(), 3); // the handle's and two for the writer
    ASSERT_TRUE(ovk_videowriter_add_frame_copy(writer, frame.handle));
    EXPECT_EQ(frame.buffer->lock_count(), 3);
    EXPECT_EQ(trace->copies, 1);

    frame.drop_handle();
    // The handle's lock is gone, but the writer's two still hold the frame.
    EXPECT_FALSE(frame.released);
    // Gives both locks back. It has to happen before the frame goes out of scope, since the
    // release action writes into it.
    fake->let_go();
    EXPECT_TRUE(frame.released);
}

// Shows that settings handles share one map while the writer lives, and that they stop working
// once it is gone.
TEST_F(VideoWriterCapi, SettingsHandlesDoNotKeepTheWriter)
{
    OVK_PROPERTY_MAP* first = nullptr;
    OVK_PROPERTY_MAP* second = nullptr;
    ASSERT_TRUE(ovk_videowriter_get_property_map(writer, &first));
    ASSERT_TRUE(ovk_videowriter_get_property_map(writer, &second));
    // Two requests give two handles, each of which has to be released separately. The value 2000
    // written through the first is then read through the second.
    EXPECT_NE(first, second);
    ASSERT_TRUE(ovk_propmap_set_value_int64(first, "Bitrate", 2000));
    int64_t value = 0;
    ASSERT_TRUE(ovk_propmap_get_value_int64(second, "Bitrate", &value));
    EXPECT_EQ(value, 2000);

    // The only reference to the writer ends here although two settings handles are open, and its
    // map goes with it.
    ovk_videowriter_unref(writer);
    writer = nullptr;
    for (OVK_PROPERTY_MAP* map : {first, second}) {
        // The handles themselves remain valid: they report code 13 when used and still have to be
        // released.
        EXPECT_FALSE(ovk_propmap_get_value_int64(map, "Bitrate", &value));
        EXPECT_EQ(last_error_code(), 13);
        ovk_propmap_unref(map);
    }
}

// The writer's counterpart of the null checks above. Each call leaves out one argument and must
// fail with code 7.
TEST_F(VideoWriterCapi, ArgumentsAreCheckedFirst)
{
    TrackedFrame frame;
    OVK_PROPERTY_MAP* map = nullptr;
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"pVideoWriter == NULL", [&] { return ovk_videowriter_finish_file(nullptr); }},
        {"pVideoWriter == NULL", [&] { return ovk_videowriter_add_frame(nullptr, frame.handle); }},
        {"buffer == NULL", [&] { return ovk_videowriter_add_frame(writer, nullptr); }},
        {"pVideoWriter == NULL", [&] { return ovk_videowriter_add_frame_copy(nullptr, frame.handle); }},
        {"buffer == NULL", [&] { return ovk_videowriter_add_frame_copy(writer, nullptr); }},
        {"pVideoWriter == NULL", [&] { return ovk_videowriter_get_property_map(nullptr, &map); }},
        {"ppPropertyMap == NULL", [&] { return ovk_videowriter_get_property_map(writer, nullptr); }},
    };
    for (const auto& [message, call] : cases) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(call());
        EXPECT_EQ(last_error_code(), 7);
        EXPECT_NE(last_error_text().find(std::string(": ") + message), std::string::npos) << last_error_text();
    }
    // No refused call may have kept a lock on the frame, not even those that were given a valid
    // frame and a null writer.
    EXPECT_EQ(frame.buffer->lock_count(), 1);
    EXPECT_EQ(ovk_videowriter_ref(nullptr), nullptr);
    ovk_videowriter_unref(nullptr);
}

// ---- a library without plug-ins (the test program's directory has none) ----------

class NoPlugins : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Leaves the library until it reports being uninitialized, so a test that stops early
        // cannot hand an initialized library to the next one.
        while (is_library_initialized())
            ovk_exit_library();
    }
};

// Goes through the creation functions first without an initialized library and then with one that
// has found no plug-ins.
TEST_F(NoPlugins, CreationFailsAndLeavesTheOutputAlone)
{
    // A marker that is never dereferenced; comparing it at the end shows that a failed creation
    // does not write to the output.
    OVK_DISPLAY* display = reinterpret_cast<OVK_DISPLAY*>(0x1);
    // The null output is not what gets reported here: code 5 shows that the library's state is
    // checked before the arguments.
    EXPECT_FALSE(ovk_display_create_external_opengl(nullptr));
    EXPECT_EQ(last_error_code(), 5);
    OVK_VIDEO_WRITER* writer = nullptr;
    EXPECT_FALSE(ovk_videowriter_create(OVK_VIDEO_WRITER_TYPE_H264, &writer));
    EXPECT_EQ(last_error_code(), 5);

    ovk_init_library(nullptr);
    // The same call after initialization gets as far as the argument check and now names the null
    // output.
    EXPECT_FALSE(ovk_display_create_external_opengl(nullptr));
    EXPECT_EQ(last_error_text(), "ovk_display_create_external_opengl: ppDisplay == NULL");
    EXPECT_FALSE(ovk_display_create_external_opengl(&display));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_EQ(last_error_text(), "ovk_display_create_external_opengl: No external OpenGL display library loaded");
    EXPECT_EQ(display, reinterpret_cast<OVK_DISPLAY*>(0x1));

    // The row with a null output expects the same message as the others, so the search for a
    // suitable plug-in comes before the check of that pointer.
    const std::pair<OVK_VIDEO_WRITER_TYPE, OVK_VIDEO_WRITER**> writers[] = {{0, &writer}, {5, &writer}, {0, nullptr}};
    for (const auto& [type, out] : writers) {
        EXPECT_FALSE(ovk_videowriter_create(type, out));
        EXPECT_EQ(last_error_code(), 7);
        EXPECT_EQ(last_error_text(),
                  "ovk_videowriter_create: No video writer library loaded for type " + std::to_string(type));
    }
    EXPECT_EQ(writer, nullptr);
}

// The name has to match from its first to its last character, without regard to case. The part
// between "libovkplugin" and ".so" may be empty, and a version suffix such as ".1" rules a file
// out.
TEST(PluginFiles, NamePattern)
{
    const std::pair<const char*, bool> names[] = {
        {"libovkplugin.so", true},           {"LIBOVKPLUGIN_X.SO", true},
        {"libovkplugin_video_linux_h26x.so", true}, {"libovkplugin_x.so.1", false},
        {"xlibovkplugin_x.so", false},       {"libovkplugin_x.sox", false},
        {"libovkcore.so", false},
    };
    for (const auto& [name, matches] : names)
        EXPECT_EQ(is_plugin_file_name(name), matches) << name;
}

// The trailing separator is part of the result, so a file name can be appended to it directly.
TEST(PluginFiles, DirectoryIsAbsoluteWithItsSeparator)
{
    const std::string dir = plugin_directory().string();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
}

// ---- the version report's plug-in section ------------------------------------------

class PluginReport : public ovk::test::LogCapture {};

// Feeds a hand-made registry to the report. Entries without a name, version or description, or
// with a type that is not known, are left out, and the others keep their order.
TEST_F(PluginReport, IncompleteEntriesAreLeftOutWithAWarning)
{
    start_logging(spdlog::level::off, spdlog::level::warn);
    // Entries hold plain pointers to these records, so the records have to outlive the registry;
    // static storage guarantees that.
    static const DisplayInfo display{9, "Plain Display", {}};
    static const VideoWriterInfo writer{5, 0, "A Writer", {}};
    static const VideoWriterInfo no_description{5, 1, nullptr, {}};
    static const ExternalDisplayInfo external{9, "GL Display", {}};
    static const PluginInfo good_writer{3, "1.2.3", "writers", PluginType_VideoWriter, 2, nullptr};
    static const PluginInfo good_display{3, "4.5", "displays", PluginType_Display, 1, nullptr};
    static const PluginInfo good_external{3, "6", "gl", PluginType_ExternalDisplay, 1, nullptr};
    static const PluginInfo no_name{3, "1", nullptr, PluginType_VideoWriter, 1, nullptr};
    static const PluginInfo no_version{3, nullptr, "unversioned", PluginType_VideoWriter, 1, nullptr};
    static const PluginInfo odd_type{3, "1", "odd", 7, 1, nullptr};
    // Good and incomplete entries are mixed, so the test also shows that skipping one does not end
    // the walk. The first writer is reused with a bad description to reach that check alone.
    const std::vector<PluginEntry> registry = {
        {nullptr, &good_writer, &writer},        {nullptr, &no_name, &writer},
        {nullptr, &no_version, &writer},         {nullptr, &good_writer, &no_description},
        {nullptr, &odd_type, &writer},           {nullptr, &good_display, &display},
        {nullptr, &good_external, &external},
    };
    using Lines = std::vector<std::pair<std::string, std::string>>;
    // Three of the seven entries remain, each with the description's text and the plug-in's
    // version.
    EXPECT_EQ(plugin_report_lines(registry),
              (Lines{{"A Writer", "1.2.3"}, {"Plain Display", "4.5"}, {"GL Display", "6"}}));
    std::string log;
    // Joins the captured lines into one text, which the searches below need and which is also
    // printed when one of them fails.
    for (const std::string& line : lines())
        log += line + "\n";
    EXPECT_NE(log.find("Plugin 'unversioned' version invalid"), std::string::npos) << log;
    EXPECT_NE(log.find("Plugin 'writers', description invalid"), std::string::npos) << log;
    EXPECT_NE(log.find("Plugin 'odd', description invalid"), std::string::npos) << log;
    // Searches from the last incomplete entry onwards: the two good entries after it must not
    // cause a warning.
    EXPECT_EQ(log.find("warning", log.find("odd")) , std::string::npos) << log;
}

} // namespace
