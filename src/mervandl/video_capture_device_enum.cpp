#include "mervandl/video_capture_device_enum.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "common/callback_registry.h"
#include "common/callback_scope.h"
#include "gentl_consumer/gentl_discovery.h"
#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_port.h"
#include "genicam_parser/iinteger.h"
#include "mervandl/device_instance.h"
#include "mervandl/function_handlers.h"
#include "mervandl/interface_item.h"
#include "mervandl/library_init.h"
#include "mervandl/logging.h"
#include "mervandl/transport_layer_item.h"
#include "mervandl/util/deferred_teardown.h"
#include "mervandl/util/profiler.h"

namespace ovk::impl {

OVK_TL_TYPE tl_type_from_text(const std::string& text) noexcept
{
    if (text == "GEV")
        return OVK_TL_TYPE_GIGEVISION;
    if (text == "U3V")
        return OVK_TL_TYPE_USB3VISION;
    return OVK_TL_TYPE_UNKNOWN;
}

namespace {

using Registry = CallbackRegistry<>;

// An interface that appeared or vanished, kept with its producer until the
// enumerator lock is released.
struct RetiredInterface {
    std::shared_ptr<InterfaceItem> item;
    std::shared_ptr<GenTL::Consumer::gentl_dll> dll;
};

} // namespace

struct VideoCaptureDeviceEnum::priv {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<TransportLayerItem>> transport_layers;
    std::vector<std::filesystem::path> attempted_paths;
    Registry device_list_changed;
    Registry interface_list_changed;
    // Interfaces the last update found gone; guarded by `mutex`, destroyed by
    // the Lock that releases it.
    std::vector<RetiredInterface> retired;
    // Interfaces the last update opened; connected by the Lock that releases `mutex`.
    std::vector<RetiredInterface> opened;
    // Set once the teardown has begun; updates do nothing then.
    bool closing = false;
    // Listings made so far; guarded by `mutex`.
    uint64_t listings = 0;

    ~priv()
    {
        wait_for_reapers();
        // Transport layers and interfaces (with their threads) go before the
        // registries their threads dispatch. They are taken out under the lock
        // and destroyed after it: an event thread that updates meanwhile finds
        // nothing to update instead of waiting for its own join.
        std::map<std::string, std::unique_ptr<TransportLayerItem>> closing_layers;
        std::vector<RetiredInterface> closing_retired;
        {
            std::lock_guard guard(mutex);
            closing = true;
            closing_layers.swap(transport_layers);
            closing_retired.swap(retired);
            opened.clear();
        }
        closing_retired.clear();
        closing_layers.clear();
        interface_list_changed.clear();
        device_list_changed.clear();
    }

    result<std::tuple<TransportLayerItem&, InterfaceItem&>> find(const std::string& tl_path,
                                                                 const std::string& interface_id,
                                                                 const std::unique_lock<std::mutex>&)
    {
        auto tl = transport_layers.find(tl_path);
        if (tl == transport_layers.end())
            return unexpected(make_error(16, "Invalid tl_path"));
        auto itf = tl->second->interfaces.find(interface_id);
        if (itf == tl->second->interfaces.end())
            return unexpected(make_error(16, "Invalid interface_id"));
        return std::tuple<TransportLayerItem&, InterfaceItem&>(*tl->second, *itf->second);
    }

    // The producer update and the two callbacks every transport layer gets.
    // The callbacks reach this state, not the enumerator object: a teardown
    // that runs on another thread (see the destructor) keeps it alive until
    // every event thread has ended.
    void update_locked(const std::unique_lock<std::mutex>& lock);
    bool try_update(int milliseconds);
    void on_interface_list_changed();
    void on_device_list_changed();

    // Destroys vanished interfaces. From inside a callback of the program (a
    // handler that listed again, on whatever thread) they go to a thread of
    // their own instead: the callback's thread may hold a registry that the
    // vanished interface's thread waits for, or be one that it waits for (it
    // removes the running handler, closes the device or stops the stream),
    // while their destruction waits for that interface's thread (and a thread
    // cannot join itself). This state, which the items' callbacks reach, waits
    // for such threads before it goes.
    void destroy(std::vector<RetiredInterface> items)
    {
        const bool in_handler = CallbackScope::active() ||
                                std::any_of(items.begin(), items.end(), [](const RetiredInterface& r) {
                                    return r.item->runs_on_current_thread();
                                });
        if (!in_handler) {
            release(items);
            return;
        }
        {
            std::lock_guard guard(reaper_mutex);
            ++reapers;
        }
        auto reap = [this, items = std::make_shared<std::vector<RetiredInterface>>(std::move(items))] {
            release(*items);
            std::lock_guard guard(reaper_mutex);
            --reapers;
            reaper_cv.notify_all();
        };
        if (!DeferredTeardown::instance().defer("retired interfaces", reap)) {
            // They stay open, as without a thread nothing can close them here.
            std::lock_guard guard(reaper_mutex);
            --reapers;
        }
    }

    // Each interface before the producer reference kept with it.
    static void release(std::vector<RetiredInterface>& items)
    {
        for (RetiredInterface& r : items) {
            r.item.reset();
            r.dll.reset();
        }
        items.clear();
    }

    void wait_for_reapers()
    {
        std::unique_lock guard(reaper_mutex);
        reaper_cv.wait(guard, [this] { return reapers == 0; });
    }

    std::mutex reaper_mutex;
    std::condition_variable reaper_cv;
    // Threads that are destroying vanished interfaces.
    int reapers = 0;

    bool owns_current_thread()
    {
        // A callback of the program, also on the thread of an interface that a
        // reaper is joining.
        if (CallbackScope::active())
            return true;
        return std::any_of(transport_layers.begin(), transport_layers.end(),
                           [](const auto& entry) { return entry.second->runs_on_current_thread(); })
            || std::any_of(retired.begin(), retired.end(),
                           [](const RetiredInterface& r) { return r.item->runs_on_current_thread(); });
    }
};

// The enumerator lock; on release, destroys what the update retired.
class VideoCaptureDeviceEnum::Lock {
public:
    explicit Lock(priv& p) : priv_(p), lock_(p.mutex) {}
    Lock(priv& p, std::try_to_lock_t) : priv_(p), lock_(p.mutex, std::try_to_lock) {}
    ~Lock()
    {
        if (!lock_.owns_lock())
            return;
        std::vector<RetiredInterface> retired = std::move(priv_.retired);
        priv_.retired.clear();
        std::vector<RetiredInterface> opened = std::move(priv_.opened);
        priv_.opened.clear();
        lock_.unlock();
        for (RetiredInterface& o : opened)
            o.item->connect();
        opened.clear();
        if (!retired.empty())
            priv_.destroy(std::move(retired));
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool owns_lock() const noexcept { return lock_.owns_lock(); }
    bool try_lock() { return lock_.try_lock(); }
    const std::unique_lock<std::mutex>& guard() const noexcept { return lock_; }

private:
    priv& priv_;
    std::unique_lock<std::mutex> lock_;
};

namespace {

// Guards what follows: the enumerator that instance() gave out, the one being
// built, and what is left of the one before it.
std::mutex slot_mutex;
std::condition_variable slot_cv;
std::weak_ptr<VideoCaptureDeviceEnum> instance_ptr;
// The enumerator instance_ptr points at, until its destructor has begun.
const VideoCaptureDeviceEnum* current = nullptr;
// Set while one caller builds the next enumerator, so two callers never build two.
bool creating = false;
// The state of an enumerator whose last holder let go inside a callback,
// until the teardown owner closes it or a new enumerator takes it back.
std::unique_ptr<VideoCaptureDeviceEnum::priv> parked;
uint64_t parked_generation = 0;
// Enumerators whose producers and interfaces are being closed.
int closing = 0;
// A new enumerator waits that long for the one before it to close its
// interfaces, which the producers give out to one holder at a time.
constexpr auto predecessor_wait_limit = std::chrono::seconds(10);
// An open waits that long for a close of the same camera on the teardown thread.
constexpr auto pending_close_wait_limit = std::chrono::seconds(5);

std::string query_text(const GenTL::expected<std::string>& value)
{
    return value ? *value : std::string{};
}

std::string request_text(const GenTL::expected<std::string>& value)
{
    if (value)
        return *value;
    return fmt::format("(Request failed ({}: '{}'))", value.error().code, error_text(value.error()));
}

InterfaceInfo make_interface_info(const TransportLayerItem& tl, const InterfaceItem& item)
{
    InterfaceInfo info;
    info.tl_path = tl.path;
    info.interface_id = item.id;
    auto display_name = item.itf.display_name();
    info.display_name = display_name ? *display_name : item.id;
    info.tl_name = query_text(tl.tl.display_name());
    info.tl_version = query_text(tl.tl.version());
    auto type = item.itf.tl_type();
    info.tl_type = type ? tl_type_from_text(*type) : OVK_TL_TYPE_UNKNOWN;
    return info;
}

// The device's IPv4 and MAC address from the interface's document, selected by
// the device's index in the list; both or neither.
void read_gev_addresses(GenICam::IGenICamDoc& doc, size_t index, DeviceInfo& info)
{
    auto* selector = static_cast<GenICam::IInteger*>(doc.find_node_of_type("DeviceSelector", GenICam::NodeType_t::Integer));
    if (!selector || selector->set_val(static_cast<int64_t>(index), 0))
        return;
    auto* ip_node = static_cast<GenICam::IInteger*>(doc.find_node_of_type("GevDeviceIPAddress", GenICam::NodeType_t::Integer));
    if (!ip_node)
        return;
    auto ip = ip_node->get_val(0);
    if (!ip)
        return;
    auto* mac_node = static_cast<GenICam::IInteger*>(doc.find_node_of_type("GevDeviceMACAddress", GenICam::NodeType_t::Integer));
    if (!mac_node)
        return;
    auto mac = mac_node->get_val(0);
    if (!mac)
        return;
    info.ipv4_address = static_cast<uint32_t>(*ip);
    info.mac_address = static_cast<uint64_t>(*mac);
}

void enum_devices(InterfaceItem& item, TransportLayerItem& tl, std::vector<DeviceInfo>& out)
{
    auto ids = item.itf.device_ids();
    if (!ids) {
        OVK_LOG_ERROR("Failed to query device ids from interface '{}': {}", item.id, error_text(ids.error()));
        return;
    }
    if (item.is_gev && !item.gev_genapi) {
        if (auto doc = GenTL::Consumer::gentl_genapi::loadDocument(
                GenTL::Consumer::gentl_port(item.itf.dll(), item.itf.handle())))
            item.gev_genapi = std::move(*doc);
    }
    // The same two texts for every device of this transport layer.
    const std::string tl_model = ids->empty() ? std::string{} : query_text(tl.tl.model());
    const std::string tl_vendor = ids->empty() ? std::string{} : query_text(tl.tl.vendor());
    for (size_t i = 0; i < ids->size(); ++i) {
        const std::string& id = (*ids)[i];
        DeviceInfo info;
        info.tl_path = tl.path;
        info.interface_id = item.id;
        info.device_id = id;
        if (auto model = item.itf.device_model(id)) {
            info.model_name = std::move(*model);
        } else {
            OVK_LOG_WARN("Failed to query model name from device '{}', using device_id '{}'", id, id);
            info.model_name = id;
        }
        info.serial = query_text(item.itf.device_serial_number(id));
        info.version = query_text(item.itf.device_version(id));
        if (auto user = item.itf.device_user_defined_name(id))
            info.user_id = std::move(*user);
        info.unique_name = fmt::format("{}-{}", fmt::format("{}-{}", tl_vendor, tl_model), info.serial);
        if (item.gev_genapi)
            read_gev_addresses(*item.gev_genapi->document(), i, info);
        out.push_back(std::move(info));
    }
}

} // namespace

std::shared_ptr<VideoCaptureDeviceEnum> VideoCaptureDeviceEnum::instance()
{
    std::unique_lock slot(slot_mutex);
    const auto deadline = std::chrono::steady_clock::now() + predecessor_wait_limit;
    // Builds (or takes back) the next enumerator with the slot unlocked; the
    // others wait for it rather than for a lock, since the build takes
    // registry locks that a handler calling here may hold.
    auto build = [&slot](auto make) -> std::shared_ptr<VideoCaptureDeviceEnum> {
        creating = true;
        slot.unlock();
        std::shared_ptr<VideoCaptureDeviceEnum> made;
        try {
            made = make();
        } catch (...) {
            slot.lock();
            creating = false;
            slot_cv.notify_all();
            throw;
        }
        slot.lock();
        creating = false;
        instance_ptr = made;
        current = made.get();
        slot_cv.notify_all();
        return made;
    };
    for (;;) {
        if (auto existing = instance_ptr.lock())
            return existing;
        if (creating) {
            slot_cv.wait(slot);
            continue;
        }
        if (parked) {
            // The last one went inside a callback and has not begun to close:
            // its producers and interfaces are taken back as they are.
            std::unique_ptr<priv> state = std::move(parked);
            return build([&state] {
                state->attempted_paths.clear(); // producers that failed are tried again, as by a new one
                return std::make_shared<GenTL::Consumer::enable_make<VideoCaptureDeviceEnum>>(std::move(state));
            });
        }
        // current is set while the last one's destructor is about to run: it
        // comes to this lock at once and parks its state or begins to close.
        const bool ending = current != nullptr;
        if (!ending && closing == 0)
            break;
        // A closing one may be waiting for this very thread (a callback's, or a
        // teardown's): then a new one is built at once.
        if (!ending && (CallbackScope::active() || DeferredTeardown::on_teardown_thread()))
            break;
        if (slot_cv.wait_until(slot, deadline) == std::cv_status::timeout) {
            OVK_LOG_WARN("The previous device enumerator has not finished closing after {} ms; listings may miss "
                         "devices it still holds open",
                         std::chrono::duration_cast<std::chrono::milliseconds>(predecessor_wait_limit).count());
            break;
        }
    }
    return build([] { return std::make_shared<GenTL::Consumer::enable_make<VideoCaptureDeviceEnum>>(); });
}

VideoCaptureDeviceEnum::VideoCaptureDeviceEnum() : VideoCaptureDeviceEnum(std::make_unique<priv>()) {}

VideoCaptureDeviceEnum::VideoCaptureDeviceEnum(std::unique_ptr<priv> state) : priv_(std::move(state))
{
    Lock lock(*priv_);
    update_transport_layers_locked(lock.guard());
}

VideoCaptureDeviceEnum::~VideoCaptureDeviceEnum()
{
    std::unique_ptr<priv> state = std::move(priv_);
    bool on_own_thread = false;
    {
        std::lock_guard guard(state->mutex);
        on_own_thread = state->owns_current_thread();
    }
    std::unique_lock slot(slot_mutex);
    if (current == this)
        current = nullptr;
    if (on_own_thread) {
        // The last holder let go in a callback of the program or on one of the
        // enumerator's own event threads (a handler dropped its handle): that
        // thread may be one the teardown waits for, so the teardown owner
        // closes the producers once it has returned. Until then a new
        // enumerator takes the state back (a listing from that very thread
        // could not wait for the interfaces to close).
        parked = std::move(state);
        const uint64_t generation = ++parked_generation;
        slot.unlock();
        slot_cv.notify_all();
        if (!DeferredTeardown::instance().defer("device enumerator", [generation] { close_parked(generation); }))
            OVK_LOG_ERROR("Cannot close the producers on a thread of their own, they stay loaded");
        return;
    }
    // Here, on this thread; a new enumerator waits until the interfaces are closed.
    ++closing;
    slot.unlock();
    slot_cv.notify_all();
    state.reset();
    slot.lock();
    --closing;
    slot.unlock();
    slot_cv.notify_all();
}

void VideoCaptureDeviceEnum::close_parked(uint64_t generation)
{
    std::unique_ptr<priv> state;
    {
        std::lock_guard slot(slot_mutex);
        if (!parked || parked_generation != generation)
            return; // taken back by a new enumerator
        state = std::move(parked);
        ++closing;
    }
    state.reset();
    {
        std::lock_guard slot(slot_mutex);
        --closing;
    }
    slot_cv.notify_all();
}

void VideoCaptureDeviceEnum::priv::update_locked(const std::unique_lock<std::mutex>&)
{
    if (closing)
        return;
    Profiler profiler("update_transport_layers_locked");
    bool local = local_producer_flag();
    for (const std::filesystem::path& path : GenTL::Consumer::find_cti_files(local)) {
        if (std::find(attempted_paths.begin(), attempted_paths.end(), path) !=
            attempted_paths.end())
            continue;
        attempted_paths.push_back(path);
        const std::string key = path.generic_string();
        OVK_LOG_INFO("Opening transport layer {}", key);
        if (transport_layers.contains(key))
            continue;
        auto dll = GenTL::Consumer::gentl_dll::load(path, 4, false);
        if (!dll) {
            OVK_LOG_ERROR("Failed to open TL DLL {}: {}", key, error_text(dll.error()));
            continue;
        }
        DeferredTeardown::instance().note_producer_loaded();
        if (logger_at(log_channel::internal, spdlog::level::trace))
            OVK_LOG_TRACE("Loaded TL DLL: {} Version {}", request_text((*dll)->name()), request_text((*dll)->version()));
        auto tl = GenTL::Consumer::gentl_transport_layer::open(**dll);
        if (!tl) {
            OVK_LOG_ERROR("Failed to open TL: {}", error_text(tl.error()));
            continue;
        }
        auto item = std::make_unique<TransportLayerItem>(
            key, *dll, std::move(*tl), [this] { on_interface_list_changed(); }, [this] { on_device_list_changed(); });
        transport_layers.emplace(key, std::move(item));
    }

    for (auto& [key, tl] : transport_layers) {
        std::vector<std::shared_ptr<InterfaceItem>> appeared;
        std::vector<std::shared_ptr<InterfaceItem>> gone;
        tl->update_interfaces(appeared, gone);
        for (auto& item : appeared)
            opened.push_back({std::move(item), tl->dll});
        for (auto& item : gone)
            retired.push_back({std::move(item), tl->dll});
    }
}

bool VideoCaptureDeviceEnum::priv::try_update(int milliseconds)
{
    const auto start = std::chrono::system_clock::now();
    Lock lock(*this, std::try_to_lock);
    while (!lock.owns_lock()) {
        if (std::chrono::system_clock::now() - start >= std::chrono::milliseconds(milliseconds))
            return false;
        (void)lock.try_lock();
    }
    update_locked(lock.guard());
    return true;
}

void VideoCaptureDeviceEnum::priv::on_interface_list_changed()
{
    if (!try_update(200))
        return;
    interface_list_changed.dispatch();
    device_list_changed.dispatch();
}

void VideoCaptureDeviceEnum::priv::on_device_list_changed()
{
    device_list_changed.dispatch();
}

void VideoCaptureDeviceEnum::update_transport_layers_locked(const std::unique_lock<std::mutex>& lock)
{
    priv_->update_locked(lock);
}

bool VideoCaptureDeviceEnum::try_update_transport_layers(int milliseconds)
{
    return priv_->try_update(milliseconds);
}



std::vector<DeviceInfo> VideoCaptureDeviceEnum::enum_devices(uint64_t* listing_number)
{
    std::vector<DeviceInfo> devices;
    Lock lock(*priv_);
    update_transport_layers_locked(lock.guard());
    if (listing_number)
        *listing_number = ++priv_->listings;
    Profiler profiler("enum_devices");
    for (auto& [key, tl] : priv_->transport_layers)
        for (auto& [id, item] : tl->interfaces)
            ovk::impl::enum_devices(*item, *tl, devices);
    return devices;
}

std::vector<InterfaceInfo> VideoCaptureDeviceEnum::enum_interfaces(uint64_t* listing_number)
{
    std::vector<InterfaceInfo> interfaces;
    Lock lock(*priv_);
    update_transport_layers_locked(lock.guard());
    if (listing_number)
        *listing_number = ++priv_->listings;
    for (auto& [key, tl] : priv_->transport_layers)
        for (auto& [id, item] : tl->interfaces)
            interfaces.push_back(make_interface_info(*tl, *item));
    return interfaces;
}

result<std::vector<DeviceInfo>> VideoCaptureDeviceEnum::enum_interface_devices(const InterfaceInfo& info)
{
    Lock lock(*priv_);
    auto found = priv_->find(info.tl_path, info.interface_id, lock.guard());
    if (!found)
        return unexpected(std::move(found.error()));
    std::vector<DeviceInfo> devices;
    ovk::impl::enum_devices(std::get<1>(*found), std::get<0>(*found), devices);
    return devices;
}

result<InterfaceInfo> VideoCaptureDeviceEnum::find_interface(const DeviceInfo& info)
{
    Lock lock(*priv_);
    if (auto found = priv_->find(info.tl_path, info.interface_id, lock.guard()))
        return make_interface_info(std::get<0>(*found), std::get<1>(*found));
    update_transport_layers_locked(lock.guard());
    auto found = priv_->find(info.tl_path, info.interface_id, lock.guard());
    if (!found)
        return unexpected(std::move(found.error()));
    return make_interface_info(std::get<0>(*found), std::get<1>(*found));
}

result<std::shared_ptr<ovk::c_interface::IPropertyMap>>
VideoCaptureDeviceEnum::get_interface_property_map(const InterfaceInfo& info)
{
    Lock lock(*priv_);
    auto found = priv_->find(info.tl_path, info.interface_id, lock.guard());
    if (!found)
        return unexpected(std::move(found.error()));
    return std::get<1>(*found).get_property_map();
}

bool VideoCaptureDeviceEnum::contains_device(const DeviceInfo& info)
{
    const auto devices = enum_devices();
    return std::any_of(devices.begin(), devices.end(), [&](const DeviceInfo& d) { return d.same_device(info); });
}

std::vector<VideoCaptureDeviceEnum::ProducerInfo> VideoCaptureDeviceEnum::enum_producers()
{
    std::vector<ProducerInfo> producers;
    Lock lock(*priv_);
    update_transport_layers_locked(lock.guard());
    for (auto& [key, tl] : priv_->transport_layers)
        producers.push_back({key, query_text(tl->dll->name()), query_text(tl->dll->version())});
    return producers;
}

result<std::shared_ptr<DeviceInstance>> VideoCaptureDeviceEnum::open_device(const DeviceInfo& info)
{
    // A close of this camera still running on the library's teardown thread
    // holds it open at the producer: it is waited for, as long as a close takes.
    (void)DeferredTeardown::instance().wait_for(DeviceInstance::pending_close_key(info), pending_close_wait_limit);
    Lock lock(*priv_);
    update_transport_layers_locked(lock.guard());
    auto found = priv_->find(info.tl_path, info.interface_id, lock.guard());
    if (!found)
        return unexpected(std::move(found.error()));
    auto device = std::get<1>(*found).itf.open_device(info.device_id, GenTL::DEVICE_ACCESS_EXCLUSIVE);
    if (!device)
        return unexpected(make_error_from_gentl(device.error(), "Failed to open device"));
    std::shared_ptr<const VideoCaptureDeviceEnum> self = shared_from_this();
    return DeviceInstance::open(info, std::move(self), std::move(*device));
}

VideoCaptureDeviceEnum::handler_token VideoCaptureDeviceEnum::add_list_changed_handler(
    const std::function<void()>& handler)
{
    return add_function_handler(priv_->device_list_changed, handler);
}

bool VideoCaptureDeviceEnum::remove_list_changed_handler(handler_token token)
{
    return remove_function_handler(priv_->device_list_changed, token);
}

VideoCaptureDeviceEnum::handler_token VideoCaptureDeviceEnum::add_interface_list_changed_handler(
    const std::function<void()>& handler)
{
    return add_function_handler(priv_->interface_list_changed, handler);
}

bool VideoCaptureDeviceEnum::remove_interface_list_changed_handler(handler_token token)
{
    return remove_function_handler(priv_->interface_list_changed, token);
}

void VideoCaptureDeviceEnum::on_transport_layer_interface_list_changed()
{
    priv_->on_interface_list_changed();
}

void VideoCaptureDeviceEnum::on_transport_layer_device_list_changed()
{
    priv_->on_device_list_changed();
}

} // namespace ovk::impl
