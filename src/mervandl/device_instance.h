#pragma once
// One opened camera. The object is at once the property map of the camera's
// own GenICam document (the remote device), the owner of the driver map over
// the producer's device module, and the image source of the camera's first
// data stream: it announces, queues, requeues and revokes that stream's
// buffers and receives every filled one on the NEW_BUFFER event thread.
//
// Locks: stream_mutex_ (the new-buffer path, flushing) before dispatch_mutex_
// (sink, transform, display and the hand-over). requeue_mutex_ is a leaf that
// release actions take on whatever thread lets a buffer go; they take neither
// of the other two. Receivers (display, transform, sink) are called with both
// held and never call back into start, stop or flush.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include <gentl/gentl_api.h>

#include "common/dependent_property_map.h"
#include "common/property_map.h"
#include "gentl_consumer/gentl_buffer.h"
#include "gentl_consumer/gentl_data_stream.h"
#include "gentl_consumer/gentl_device.h"
#include "gentl_consumer/gentl_event.h"
#include "gentl_consumer/gentl_genapi.h"
#include "mervandl/gentl_image_buffer.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/image_type.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "mervandl/sink_handle.h"
#include "mervandl/util/deferred_teardown.h"
#include "ovkcore.h"
#include "plugin/ovk_display_handle.h"

namespace ovk::impl {

struct DeviceInfo;
struct InterfaceInfo;
class VideoCaptureDeviceEnum;
class EventAdapter;
class SinkImpl;
class TransformImageSource;
class DeviceInstance;

// What release actions hold instead of the device: they never keep it alive,
// so a device is never destroyed on the thread that lets a buffer go (a sink's
// thread or the new-buffer thread, which the destruction joins). The
// destructor closes the gate first; buffers that come back after that are
// taken out of circulation by the destruction itself.
struct BufferReturnGate {
    std::shared_mutex mutex;
    DeviceInstance* device = nullptr;
};

// Buffers of a display-only stream: as many as fit a 30 MB budget, at most
// 20, never fewer than the producer's minimum. payload_size must not be 0.
size_t display_only_buffer_count(size_t announce_min, size_t payload_size) noexcept;

class DeviceInstance final : public std::enable_shared_from_this<DeviceInstance>,
                             public PropertyMapImpl,
                             public ImageSource,
                             public DispatchOwner {
public:
    // Opens the remote document, the first data stream, its NEW_BUFFER event
    // and the device module's document on a device opened for exclusive
    // access, and builds the instance. Pieces opened before a failure are
    // closed again. info may be null for a device opened without the enumerator.
    static result<std::shared_ptr<DeviceInstance>> open(std::shared_ptr<const DeviceInfo> info,
                                                        std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                                                        GenTL::Consumer::gentl_device device);
    // The same with a copy of the description (a template only so that this
    // header does not need the record's definition).
    template <class Info>
        requires std::same_as<Info, DeviceInfo>
    static result<std::shared_ptr<DeviceInstance>> open(const Info& info,
                                                        std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                                                        GenTL::Consumer::gentl_device device)
    {
        return open(std::make_shared<const Info>(info), std::move(enumerator), std::move(device));
    }
    // Builds the instance from the pieces open gathered.
    static std::shared_ptr<DeviceInstance> make(std::shared_ptr<const DeviceInfo> info,
                                                std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                                                GenTL::Consumer::gentl_device device,
                                                std::unique_ptr<GenTL::Consumer::gentl_genapi> remote_genapi,
                                                std::unique_ptr<GenTL::Consumer::gentl_genapi> device_genapi,
                                                GenTL::Consumer::gentl_data_stream data_stream,
                                                GenTL::Consumer::gentl_event new_buffer_event);

    DeviceInstance(std::shared_ptr<const DeviceInfo> info, std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                   GenTL::Consumer::gentl_device device,
                   std::unique_ptr<GenTL::Consumer::gentl_genapi> remote_genapi,
                   std::unique_ptr<GenTL::Consumer::gentl_genapi> device_genapi,
                   GenTL::Consumer::gentl_data_stream data_stream, GenTL::Consumer::gentl_event new_buffer_event);
    ~DeviceInstance() override;

    DeviceInstance(const DeviceInstance&) = delete;
    DeviceInstance& operator=(const DeviceInstance&) = delete;

    // ---- property map (the remote device) ----
    // Throws std::bad_weak_ptr when the instance is not owned by a shared pointer.
    std::weak_ptr<ovk::c_interface::IPropertyMap> get_weak_ref() override;

    // ---- image source ----
    result<size_t> buf_announce_min() const override;
    result<std::vector<refcounted_ptr<ImageBuffer>>> alloc_and_announce_buffers(size_t count, size_t size) override;
    result<refcounted_ptr<ImageBuffer>> announce_buffer(void* ptr, size_t size, void* user,
                                                        release_buffer_fn release) override;
    InternalError requeue_buffer(const refcounted_ptr<ImageBuffer>& buffer) override;
    InternalError queue_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers) override;
    InternalError revoke_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers) override;
    InternalError buffer_stats(uint64_t& num_announced, uint64_t& num_queued, uint64_t& num_await_delivery) override;
    void set_requeue_predicate(const std::function<bool(size_t)>& predicate) override;

    // ---- acquisition ----
    InternalError start_acquisition();
    InternalError stop_acquisition();
    bool is_acquisition_active() const noexcept { return acquisition_active_.load(std::memory_order_relaxed); }

    // ---- what the grabber asks before a stream starts ----
    result<ovk::ImageType> query_output_format();
    result<size_t> query_payload_size();

    // ---- device loss ----
    // The handler runs on the ERROR event thread with the handler lock held:
    // it must not set or clear the handler itself.
    void set_device_lost_handler(std::function<void()> handler);
    void clear_device_lost_handler();
    bool is_device_lost() const noexcept { return device_lost_.load(std::memory_order_acquire); }

    // The grabber lets the device go (close or its own end). A property
    // handler that runs at this moment holds the device for its call; until
    // it returns the camera counts as closing (an open of it waits), and no
    // further handler is called while nothing but such calls holds it.
    void note_let_go();

    // ---- the dispatches of the two maps' property handlers ----
    bool begin_dispatch() noexcept override;
    std::shared_ptr<void> end_dispatch() noexcept override;

    // ---- guards run before stopping a stream or destroying the device ----
    InternalError check_can_stop();
    InternalError check_can_destroy();

    // ---- data stream ----
    // type and payload_size come from query_output_format and query_payload_size.
    InternalError start_data_stream(const ovk::ImageType& type, size_t payload_size,
                                    const refcounted_ptr<ovk::c_interface::OVK_SINK>& sink,
                                    const refcounted_ptr<ovk::c_interface::OVK_DISPLAY>& display);
    InternalError stop_data_stream();
    bool is_stream_active() const noexcept { return stream_active_.load(std::memory_order_acquire); }

    // ---- statistics ----
    InternalError stream_stats_v2(OVK_STREAM_STATS_V2& stats);
    InternalError stream_stats(OVK_STREAM_STATS& stats);
    InternalError data_stream_stats(uint64_t& delivered, uint64_t& transmission_errors,
                                    uint64_t& transform_underruns, uint64_t& underruns);
    InternalError transform_buffer_stats(uint64_t& num_announced, uint64_t& num_queued, uint64_t& num_await_delivery);

    // The camera's boolean "SoftwareTransformEnable"; false when missing or unreadable.
    bool read_software_transform_enable();

    // The interface the device was found on, asked of the enumerator that
    // opened it; code 16 for a device opened without the enumerator.
    result<InterfaceInfo> find_interface() const;

    PropertyMapImpl& driver_map() noexcept { return driver_map_; }
    const DeviceInfo* info() const noexcept { return info_.get(); }
    const GenTL::Consumer::gentl_data_stream& data_stream() const noexcept { return data_stream_; }
    const GenTL::Consumer::gentl_device& device() const noexcept { return device_; }

    // One filled buffer (NEW_BUFFER event thread only).
    void new_buffer_handler(const GenTL::S_EVENT_NEW_BUFFER& event);

    // What a close of this camera that runs on the library's own teardown
    // thread is known by (DeferredTeardown): an open of the camera waits for it.
    static std::string pending_close_key(const DeviceInfo& info);

private:
    // The deleter of every instance: destroys it here, or hands it to the
    // library's teardown owner when this is one of the threads the
    // destruction joins (it then closes once that thread's callback returned).
    static void destroy(DeviceInstance* device) noexcept;
    bool runs_on_own_thread();

    // ---- device buffers ----
    InternalError discard_all_buffers();
    void flush_buffers();
    void abandon_stream_start();
    void unref_buffer_userptr(const GenTL::Consumer::gentl_buffer& buffer);
    bool should_requeue();
    void announce_and_queue_display_buffer(const refcounted_ptr<ImageBuffer>& buffer);
    InternalError live_stream_stats(OVK_STREAM_STATS_V2& stats);
    InternalError collect_stream_stats(OVK_STREAM_STATS_V2& stats, const SinkImpl* sink,
                                       const TransformImageSource* transform);
    result<std::vector<BufferChunkInfo>> query_chunk_data_info(const GenTL::Consumer::gentl_buffer& buffer);
    void on_device_error(int32_t code, const std::string& text);
    // A sink is connected and this is the sink's own thread.
    bool on_sink_thread();
    void on_remote_device_event(uint64_t event_id, const std::byte* data, size_t length);
    // Last step of destruction: every buffer the producer still has announced
    // gives up its user-pointer reference, so none outlives the data stream.
    void release_remaining_buffers();
    InternalError revoke_buffer_list(std::span<const refcounted_ptr<ImageBuffer>> buffers);
    // Under dispatch_mutex_, with the sink path's lock taken on the buffer.
    void deliver_to_sink_path(const refcounted_ptr<ImageBuffer>& buffer);
    void queue_back(const GenTL::Consumer::gentl_buffer& buffer, const char* message);
    // The remote document's command node as a property whose after-execute hook sets the flag.
    std::weak_ptr<ovk::c_interface::Property> hook_acquisition_command(const char* name, bool active);
    InternalError execute_acquisition_command(const std::weak_ptr<ovk::c_interface::Property>& property,
                                              const char* name);

    static void requeue_buffer_on_release(BufferReturnGate& gate, ImageBuffer& buffer);
    static void reannounce_display_buffer_on_release(BufferReturnGate& gate, ImageBuffer& buffer);

    std::shared_ptr<const DeviceInfo> info_;
    std::shared_ptr<const VideoCaptureDeviceEnum> enumerator_;
    GenTL::Consumer::gentl_device device_;
    GenTL::Consumer::gentl_data_stream data_stream_;

    std::mutex stream_mutex_;
    // Set and cleared under stream_mutex_; read by the new-buffer path under it.
    bool flushing_ = false;
    std::atomic<bool> stream_active_{false};
    std::atomic<bool> acquisition_active_{false};

    std::mutex requeue_mutex_;

    // Guards sink_, transform_ and display_ and the hand-over of buffers.
    std::mutex dispatch_mutex_;
    std::shared_ptr<SinkImpl> sink_;
    std::shared_ptr<TransformImageSource> transform_;
    refcounted_ptr<ovk::c_interface::OVK_DISPLAY> display_;

    std::unique_ptr<EventAdapter> error_adapter_;
    std::unique_ptr<EventAdapter> new_buffer_adapter_;
    std::unique_ptr<EventAdapter> remote_device_adapter_;

    std::atomic<int32_t> stream_generation_{0};

    std::mutex device_lost_mutex_;
    std::function<void()> device_lost_handler_;
    std::atomic<bool> device_lost_{false};

    std::weak_ptr<ovk::c_interface::Property> acquisition_start_property_;
    std::weak_ptr<ovk::c_interface::Property> acquisition_stop_property_;

    // Guarded by requeue_mutex_.
    std::function<bool(size_t)> requeue_predicate_;

    // NEW_BUFFER thread only.
    uint64_t chunk_layout_id_ = 0;
    bool chunk_layout_valid_ = false;
    std::vector<BufferChunkInfo> chunk_layout_;

    // The statistics kept when the last stream stopped; read from any thread.
    std::mutex stats_mutex_;
    OVK_STREAM_STATS_V2 final_stats_{};
    bool final_stats_valid_ = false;

    DependentPropertyMapImpl<DeviceInstance> driver_map_;
    std::shared_ptr<BufferReturnGate> release_gate_;

    // Handler dispatches running on the two maps, whether the grabber has let
    // the device go, and the camera's pending close while both hold.
    std::mutex dispatch_state_mutex_;
    int running_dispatches_ = 0;
    bool let_go_ = false;
    bool closing_held_ = false;
    DeferredTeardown::Hold closing_;
};

} // namespace ovk::impl
