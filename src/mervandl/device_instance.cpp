#include "mervandl/device_instance.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "gentl_consumer/gentl_port.h"
#include "genicam_parser/node_interfaces.h"
#include "mervandl/device_info.h"
#include "mervandl/event_error_adapter.h"
#include "mervandl/event_genapi_adapter.h"
#include "mervandl/event_new_image_adapter.h"
#include "mervandl/gentl_genicam_backend.h"
#include "mervandl/logging.h"
#include "mervandl/sink_impl.h"
#include "mervandl/util/deferred_teardown.h"
#include "mervandl/video_capture_device_enum.h"
#include "plugin/ovk_display_handle.h"

namespace ovk::impl {

namespace {

constexpr int32_t gentl_device_lost = -10000;

// The device whose remote-device event this thread is delivering, if any.
thread_local const DeviceInstance* delivering_remote_event = nullptr;

} // namespace

// ---- opening ------------------------------------------------------------------

result<std::shared_ptr<DeviceInstance>> DeviceInstance::open(std::shared_ptr<const DeviceInfo> info,
                                                             std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                                                             GenTL::Consumer::gentl_device device)
{
    auto remote = device.open_remote_genapi();
    if (!remote)
        return unexpected(make_error_from_gentl(remote.error(), "Failed to get remote genapi interface on device"));
    auto stream = device.open_first_data_stream();
    if (!stream)
        return unexpected(make_error_from_gentl(stream.error(), "Failed to open device's first data stream"));
    auto event = stream->register_event(GenTL::EVENT_NEW_BUFFER);
    if (!event)
        return unexpected(make_error_from_gentl(event.error(), "Failed to get event on data stream"));
    auto module = GenTL::Consumer::gentl_genapi::loadDocument(GenTL::Consumer::gentl_port(device.dll(), device.handle()));
    if (!module)
        return unexpected(make_error_from_gentl(module.error(), "Failed to get genapi interface on device"));
    return make(std::move(info), std::move(enumerator), std::move(device), std::move(*remote), std::move(*module),
                std::move(*stream), std::move(*event));
}

std::shared_ptr<DeviceInstance> DeviceInstance::make(std::shared_ptr<const DeviceInfo> info,
                                                     std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                                                     GenTL::Consumer::gentl_device device,
                                                     std::unique_ptr<GenTL::Consumer::gentl_genapi> remote_genapi,
                                                     std::unique_ptr<GenTL::Consumer::gentl_genapi> device_genapi,
                                                     GenTL::Consumer::gentl_data_stream data_stream,
                                                     GenTL::Consumer::gentl_event new_buffer_event)
{
    std::shared_ptr<DeviceInstance> instance(new DeviceInstance(std::move(info), std::move(enumerator),
                                                                std::move(device), std::move(remote_genapi),
                                                                std::move(device_genapi), std::move(data_stream),
                                                                std::move(new_buffer_event)),
                                             &DeviceInstance::destroy);
    // Property objects hand out handles to their map, which needs the
    // instance's shared ownership: hooked once the constructor is done.
    instance->acquisition_start_property_ = instance->hook_acquisition_command("AcquisitionStart", true);
    instance->acquisition_stop_property_ = instance->hook_acquisition_command("AcquisitionStop", false);
    // Property handlers run on the device's own threads too (polling, remote
    // events): each call holds the device, so that a close on another thread
    // never joins a thread that is inside a handler; the last reference then
    // goes on that thread once the handler has returned.
    instance->set_dispatch_owner(instance);
    instance->driver_map_.set_dispatch_owner(instance);
    return instance;
}

DeviceInstance::DeviceInstance(std::shared_ptr<const DeviceInfo> info,
                               std::shared_ptr<const VideoCaptureDeviceEnum> enumerator,
                               GenTL::Consumer::gentl_device device,
                               std::unique_ptr<GenTL::Consumer::gentl_genapi> remote_genapi,
                               std::unique_ptr<GenTL::Consumer::gentl_genapi> device_genapi,
                               GenTL::Consumer::gentl_data_stream data_stream,
                               GenTL::Consumer::gentl_event new_buffer_event)
    : PropertyMapImpl(std::make_shared<GenTLGenICamBackend>(std::move(remote_genapi))),
      info_(std::move(info)),
      enumerator_(std::move(enumerator)),
      device_(std::move(device)),
      data_stream_(std::move(data_stream)),
      driver_map_(std::make_shared<GenTLGenICamBackend>(std::move(device_genapi)),
                  [this] { return shared_from_this(); }),
      release_gate_(std::make_shared<BufferReturnGate>())
{
    release_gate_->device = this;
    new_buffer_adapter_ = std::make_unique<EventNewImageAdapter>(
        std::move(new_buffer_event), [this](const GenTL::S_EVENT_NEW_BUFFER& e) { new_buffer_handler(e); });
    if (!new_buffer_adapter_->is_running())
        new_buffer_adapter_->start_thread();

    if (auto adapter = EventErrorAdapter::create(
            device_, [this](int32_t code, const std::string& text) { on_device_error(code, text); }))
        error_adapter_ = std::move(*adapter);
    else
        OVK_LOG_WARN("There will be no device-lost notifications");

    if (auto adapter = EventGenApiAdapter::create(device_, GenTL::EVENT_REMOTE_DEVICE,
                                                  [this](uint64_t id, std::span<const std::byte> data) {
                                                      on_remote_device_event(id, data.data(), data.size());
                                                  }))
        remote_device_adapter_ = std::move(*adapter);
    else
        OVK_LOG_WARN("There will be no remote device events notifications");
}

DeviceInstance::~DeviceInstance()
{
    {
        std::unique_lock lock(release_gate_->mutex);
        release_gate_->device = nullptr;
    }
    (void)connect_chunks(nullptr, true);
    if (acquisition_active_.load(std::memory_order_relaxed))
        (void)stop_acquisition();
    if (stream_active_.load(std::memory_order_acquire))
        (void)stop_data_stream();
    flush_buffers();
    // No event may reach a handler once the state it uses starts to go, and
    // nothing may read the camera's registers after the device is closed.
    for (auto* adapter : {remote_device_adapter_.get(), new_buffer_adapter_.get(), error_adapter_.get()})
        if (adapter)
            adapter->stop_thread();
    stop_polling();
    release_remaining_buffers();
    // The members go in reverse declaration order: driver map, caches,
    // predicate, hooks, handler, event adapters, display, transform, sink,
    // data stream, device, enumerator, description; then the remote map.
}

void DeviceInstance::destroy(DeviceInstance* device) noexcept
{
    if (!device->runs_on_own_thread()) {
        delete device;
        return;
    }
    // The last reference went on one of the device's own threads (a handler
    // that held the device for a moment): the teardown joins that thread, so
    // it runs on a thread of the teardown owner, which closes the camera once
    // the handler has returned and which the library's exit waits for.
    std::string key;
    try {
        key = pending_close_key(*device->info_);
    } catch (const std::bad_alloc&) {
        // Unnamed: only the exit waits for it then, not an open.
    }
    if (!DeferredTeardown::instance().defer(std::move(key), [device] { delete device; }))
        OVK_LOG_ERROR("Cannot close the device on a thread of its own, it stays open");
}

std::string DeviceInstance::pending_close_key(const DeviceInfo& info)
{
    return fmt::format("device {}|{}|{}", info.tl_path, info.interface_id, info.device_id);
}

bool DeviceInstance::runs_on_own_thread()
{
    for (const auto* adapter : {remote_device_adapter_.get(), new_buffer_adapter_.get(), error_adapter_.get()})
        if (adapter && adapter->is_current_thread())
            return true;
    // None of these threads holds the dispatch lock that the sink test takes.
    return is_polling_thread() || driver_map_.is_polling_thread() || on_sink_thread();
}

std::weak_ptr<ovk::c_interface::IPropertyMap> DeviceInstance::get_weak_ref()
{
    return std::static_pointer_cast<ovk::c_interface::IPropertyMap>(shared_from_this());
}

// ---- acquisition ----------------------------------------------------------------

std::weak_ptr<ovk::c_interface::Property> DeviceInstance::hook_acquisition_command(const char* name, bool active)
{
    GenICam::INode* node = backend().document()->find_node_of_type(name, GenICam::NodeType_t::Command);
    if (!node)
        return {};
    std::shared_ptr<ovk::c_interface::Property> property = get_property(name, node);
    property->on_executed = [this, active] { acquisition_active_.store(active, std::memory_order_relaxed); };
    return property;
}

InternalError DeviceInstance::execute_acquisition_command(const std::weak_ptr<ovk::c_interface::Property>& weak,
                                                          const char* name)
{
    std::shared_ptr<ovk::c_interface::Property> property = weak.lock();
    if (!property)
        return make_error(17, fmt::format("{} command not found", name));
    auto* command = dynamic_cast<GenICam::ICommand*>(property->node());
    if (!command)
        return make_error(17, fmt::format("{} command not found", name));
    if (std::error_code ec = command->execute(0))
        return make_error(map_genicam_error(static_cast<uint32_t>(ec.value())),
                          fmt::format("Failed to execute {}: {}", name, ec.message()));
    if (property->on_executed)
        property->on_executed();
    return make_success();
}

InternalError DeviceInstance::start_acquisition()
{
    if (acquisition_active_.load(std::memory_order_relaxed))
        return make_error(3, "Acquisition is already active");
    return execute_acquisition_command(acquisition_start_property_, "AcquisitionStart");
}

InternalError DeviceInstance::stop_acquisition()
{
    if (device_lost_.load(std::memory_order_acquire)) {
        acquisition_active_.store(false, std::memory_order_relaxed);
        return make_success();
    }
    return execute_acquisition_command(acquisition_stop_property_, "AcquisitionStop");
}

// ---- queries --------------------------------------------------------------------

result<ovk::ImageType> DeviceInstance::query_output_format()
{
    auto width = backend().integer("Width");
    if (!width)
        return unexpected(wrap_error(width.error(), "Failed so get Width from device"));
    auto height = backend().integer("Height");
    if (!height)
        return unexpected(wrap_error(height.error(), "Failed so get Height from device"));
    auto format = backend().enumeration_value("PixelFormat");
    if (!format)
        return unexpected(wrap_error(format.error(), "Failed so get PixelFormat from device"));
    ovk::ImageType type;
    type.pixel_format = static_cast<uint32_t>(*format);
    type.width = static_cast<uint32_t>(*width);
    type.height = static_cast<uint32_t>(*height);
    return type;
}

result<size_t> DeviceInstance::query_payload_size()
{
    if (auto defines = data_stream_.defines_payload_size(); defines && *defines) {
        auto size = data_stream_.payload_size();
        if (!size)
            return unexpected(make_error_from_gentl(size.error(), "Failed to query datastream-defined payload size"));
        return *size;
    }
    auto size = backend().integer("PayloadSize");
    if (!size)
        return unexpected(wrap_error(size.error(), "Failed to query payload size from camera"));
    if (*size < 0)
        return unexpected(make_error(17, fmt::format("Camera reported invalid payload size: {}", *size)));
    return static_cast<size_t>(*size);
}

result<InterfaceInfo> DeviceInstance::find_interface() const
{
    if (!info_ || !enumerator_)
        return unexpected(make_error(16, "The device was not opened through the device enumerator"));
    // The device holds its enumerator only to keep the producers loaded; the
    // lookup takes the enumerator's own lock (and updates once when the
    // interface is not known yet), which is no change of the device's.
    return std::const_pointer_cast<VideoCaptureDeviceEnum>(enumerator_)->find_interface(*info_);
}

bool DeviceInstance::read_software_transform_enable()
{
    GenICam::INode* node = backend().document()->find_node_of_type("SoftwareTransformEnable",
                                                                   GenICam::NodeType_t::Boolean);
    auto* boolean = dynamic_cast<GenICam::IBoolean*>(node);
    if (!boolean)
        return false;
    auto value = boolean->get_val(0);
    return value && *value;
}

void DeviceInstance::on_remote_device_event(uint64_t event_id, const std::byte* data, size_t length)
{
    const DeviceInstance* outer = std::exchange(delivering_remote_event, this);
    deliver_event(event_id, data, length);
    delivering_remote_event = outer;
}

void DeviceInstance::note_let_go()
{
    std::lock_guard lock(dispatch_state_mutex_);
    let_go_ = true;
    if (running_dispatches_ == 0 || !info_)
        return;
    try {
        closing_ = DeferredTeardown::instance().hold(pending_close_key(*info_));
        closing_held_ = true;
    } catch (const std::bad_alloc&) {
        // An open of the camera then fails while the handler runs, as the
        // producer still has it open.
    }
}

bool DeviceInstance::begin_dispatch() noexcept
{
    std::lock_guard lock(dispatch_state_mutex_);
    // Let go, and held by nothing but running dispatches (and the caller's
    // own hold): the device is closing, as it would have been without them.
    if (let_go_ && weak_from_this().use_count() <= running_dispatches_ + 1)
        return false;
    ++running_dispatches_;
    return true;
}

std::shared_ptr<void> DeviceInstance::end_dispatch() noexcept
{
    std::lock_guard lock(dispatch_state_mutex_);
    if (--running_dispatches_ > 0 || !closing_held_)
        return {};
    closing_held_ = false;
    // The pending close passes to the last dispatch, which lets it go only
    // after the device: by then the teardown counts as pending itself, or the
    // device lives on for a holder of its buffers.
    try {
        return std::make_shared<DeferredTeardown::Hold>(std::move(closing_));
    } catch (const std::bad_alloc&) {
        return {}; // it goes with the device
    }
}

// ---- device loss ----------------------------------------------------------------

void DeviceInstance::on_device_error(int32_t code, const std::string& text)
{
    if (code != gentl_device_lost)
        return;
    OVK_LOG_INFO("Device Lost: {}", text);
    device_lost_.exchange(true, std::memory_order_acq_rel);
    {
        // Callers that wait in the sink for frames end now, not at their
        // deadline. A sink not yet published is told by the stream start.
        std::lock_guard lock(dispatch_mutex_);
        if (sink_)
            sink_->source_lost();
    }
    std::lock_guard lock(device_lost_mutex_);
    if (device_lost_handler_)
        device_lost_handler_();
}

void DeviceInstance::set_device_lost_handler(std::function<void()> handler)
{
    std::lock_guard lock(device_lost_mutex_);
    device_lost_handler_ = std::move(handler);
}

void DeviceInstance::clear_device_lost_handler()
{
    std::lock_guard lock(device_lost_mutex_);
    device_lost_handler_ = nullptr;
}

// ---- guards ---------------------------------------------------------------------

bool DeviceInstance::on_sink_thread()
{
    std::shared_ptr<SinkImpl> sink;
    {
        std::lock_guard lock(dispatch_mutex_);
        sink = sink_;
    }
    return sink && !sink->is_not_sink_thread();
}

InternalError DeviceInstance::check_can_stop()
{
    if (on_sink_thread())
        return make_error(3, "Unable to disconnect sink, possibly called from sink thread");
    return make_success();
}

InternalError DeviceInstance::check_can_destroy()
{
    if (remote_device_adapter_ && delivering_remote_event == this)
        return make_error(3, "Cannot destroy device instance from device message thread");
    if (on_sink_thread())
        return make_error(3, "Cannot destroy device instance from sink event thread");
    return make_success();
}

} // namespace ovk::impl
