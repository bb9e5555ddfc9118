/*
 * Connects the nodes of a GenICam document to shared Property objects and their listeners. A node
 * change arrives in node_changed, which looks up the listening names, fetches their Property
 * objects from the cache and dispatches through their registries. One mutex covers the cache,
 * another the listener table and the dispatch owner. The map also points port nodes at the chunk
 * memory of one locked image buffer, and a thread polls documents that have polled nodes. Polling
 * starts after the callbacks are set and stops before they are cleared.
 */
#include "common/property_map.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include <fmt/format.h>

#include "common/property_serialization.h"
#include "mervandl/logging.h"

namespace ovk::impl {

using ovk::c_interface::Property;

PropertyMapImpl::PropertyMapImpl(std::shared_ptr<GenICamBackend> backend) : backend_(std::move(backend))
{
    GenICam::IGenICamDoc* doc = backend_->document();
    doc->for_each_node([this](GenICam::INode& node) {
        if (node.get_node_type() != GenICam::NodeType_t::Port)
            return;
        auto* port = dynamic_cast<GenICam::IPort*>(&node);
        if (!port)
            return;
        if (auto id = port->get_chunk_id(0))
            chunk_ports_[static_cast<uint64_t>(*id)] = port;
    });
    if (GenICam::INode* n = doc->find_node("TLParamsLocked"); n && n->get_node_type() == GenICam::NodeType_t::Integer)
        tlparams_locked_ = dynamic_cast<GenICam::IInteger*>(n);
    // The engine does not guard a node's callback slot against a concurrent
    // invalidation, so every slot is written here, before any thread of ours
    // runs, and cleared only by the destructor; the fan-out finds the
    // properties that listen.
    doc->for_each_node([this](GenICam::INode& node) {
        node.set_callback([this](GenICam::INode& n) { node_changed(n); });
    });
    if (doc->has_polled_nodes())
        polling_.start(*doc);
}

PropertyMapImpl::~PropertyMapImpl()
{
    // Nothing may poll or read chunk memory once the buffer goes back.
    polling_.stop();
    // The callbacks capture this, so they must go before the object does. Clearing them ahead of
    // the unbinding also keeps an unbind from reaching node_changed. The ports in turn let go
    // before the buffer memory they point into is unlocked.
    backend_->document()->for_each_node([](GenICam::INode& node) { node.set_callback({}); });
    for (GenICam::IPort* port : bound_ports_)
        port->unbind(0);
    bound_ports_.clear();
    if (connected_buffer_) {
        connected_buffer_->unlock();
        connected_buffer_.reset();
    }
}

// The node is used only when the Property has to be created, so a second call with the same name
// and another node still returns the first object. The lock spans lookup and insertion, which
// keeps two threads from creating two objects for one name.
std::shared_ptr<Property> PropertyMapImpl::get_property(std::string name, GenICam::INode* node)
{
    std::lock_guard lock(cache_mutex_);
    if (auto it = cache_.find(name); it != cache_.end())
        return it->second;
    // Fetched on first use and not in the constructor: get_weak_ref is virtual and may rely on
    // shared_from_this, which needs the derived object to exist and a shared_ptr to own it.
    if (weak_self_.expired())
        weak_self_ = get_weak_ref();
    auto prop = std::make_shared<Property>(node, this, name);
    prop->handle_ = make_refcounted<ovk::c_interface::OVK_PROPERTY>(prop, weak_self_);
    cache_.emplace(std::move(name), prop);
    return prop;
}

GenICam::INode* PropertyMapImpl::lookup_node(std::string_view name)
{
    return backend_->document()->find_node(name);
}

void PropertyMapImpl::set_tlparams_locked(bool locked)
{
    if (!tlparams_locked_) {
        OVK_LOG_INTERNAL(log_level_error, "Property map does not have TLParamsLocked, some properties might be "
                                          "unexcpectedly changable while streaming.");
        return;
    }
    if (auto ec = tlparams_locked_->set_val(locked ? 1 : 0, 0))
        OVK_LOG_INTERNAL(log_level_error, "Failed to set TLParamsLocked: {}", ec.message());
}

bool PropertyMapImpl::deliver_event(uint64_t event_id, const std::byte* data, size_t length)
{
    return backend_->document()->deliver_event(event_id, std::span<const std::byte>(data, length));
}

// Binds ports to the buffer's chunks, unbinds ports that were bound before but have no chunk now,
// then swaps the locked image. A null buffer leaves the new set empty, so the same path
// disconnects everything. With quiet set, neither bind nor unbind asks for dependents to be
// invalidated.
InternalError PropertyMapImpl::connect_chunks(OVK_IMAGE_BUFFER* buffer, bool quiet)
{
    const GenICam::IPort::bind_flags flags = quiet ? 0 : GenICam::IPort::bind_invalidate_dependents;
    std::set<GenICam::IPort*> bound;
    refcounted_ptr<ImageBuffer> image;
    if (buffer && buffer->buffer) {
        image = buffer->buffer;
        const auto base = reinterpret_cast<uintptr_t>(image->ptr());
        const size_t size = image->buffer_size();
        for (const ChunkDataInfo& chunk : image->chunk_data()) {
            auto it = chunk_ports_.find(chunk.chunk_id);
            if (it == chunk_ports_.end()) {
                // Remembering the unknown id with a null port makes the message appear once per
                // id; later chunks stop at the null test below.
                chunk_ports_.emplace(chunk.chunk_id, nullptr);
                OVK_LOG_INTERNAL(spdlog::level::info,
                                 "Received chunk data for port {:x}, but there is no such port in the GenICam document",
                                 chunk.chunk_id);
                continue;
            }
            if (!it->second)
                continue;
            if (!chunk.external) {
                // Written so that neither a chunk before the buffer nor a length
                // that wraps around can pass.
                const auto data = reinterpret_cast<uintptr_t>(chunk.data);
                // Checking the length against the size first keeps the last subtraction from
                // wrapping. With base 1000 and size 100, a chunk at 1090 of length 10 passes (90
                // <= 90), and one of length 20 does not (90 > 80).
                const bool inside = base <= data && chunk.length <= size && data - base <= size - chunk.length;
                if (!inside) {
                    OVK_LOG_INTERNAL(log_level_error,
                                     "Chunk data for port {:x} would read outside of the passed buffer, not mapping",
                                     chunk.chunk_id);
                    continue;
                }
            }
            auto* bytes = static_cast<std::byte*>(const_cast<void*>(chunk.data));
            (void)it->second->bind(std::span<std::byte>(bytes, chunk.length), flags);
            bound.insert(it->second);
        }
    }
    for (GenICam::IPort* port : bound_ports_)
        if (!bound.contains(port))
            port->unbind(flags);
    bound_ports_ = std::move(bound);
    // The new image is locked before the old one is unlocked, so connecting the same image again
    // does not give up its lock first. The old one stays locked until the ports have left it.
    if (image)
        image->lock();
    if (connected_buffer_)
        connected_buffer_->unlock();
    connected_buffer_ = std::move(image);
    return make_success();
}

result<std::shared_ptr<ovk::c_interface::ObjectHolder<nlohmann::json>>> PropertyMapImpl::serialize_json()
{
    auto r = serialize_properties(*backend_->document());
    if (!r)
        return unexpected(copy_error(r.error()));
    auto holder = std::make_shared<ovk::c_interface::ObjectHolder<nlohmann::json>>();
    holder->value = std::move(*r);
    return holder;
}

result<std::shared_ptr<ovk::c_interface::ObjectHolder<std::vector<std::byte>>>> PropertyMapImpl::serialize_bytes()
{
    auto r = serialize_properties_to_bytes(*backend_->document());
    if (!r)
        return unexpected(copy_error(r.error()));
    auto holder = std::make_shared<ovk::c_interface::ObjectHolder<std::vector<std::byte>>>();
    holder->value = std::move(*r);
    return holder;
}

InternalError PropertyMapImpl::deserialize_json(const nlohmann::json& data, std::string_view what)
{
    return deserialize_properties(*backend_->document(), data, what);
}

InternalError PropertyMapImpl::deserialize_bytes(std::span<const std::byte> data, std::string_view what)
{
    return deserialize_properties_from_bytes(*backend_->document(), data, what);
}

// Names are kept per node without duplicates, so attaching a property twice counts once and one
// detach removes it. listener_count_ follows the number of stored names, which lets node_changed
// return early without the mutex.
void PropertyMapImpl::attach_node_listener(Property& property)
{
    std::lock_guard lock(listener_mutex_);
    auto& names = listeners_[property.node()];
    if (std::find(names.begin(), names.end(), property.name()) == names.end()) {
        names.push_back(property.name());
        listener_count_.fetch_add(1, std::memory_order_release);
    }
}

void PropertyMapImpl::detach_node_listener(Property& property)
{
    std::lock_guard lock(listener_mutex_);
    auto it = listeners_.find(property.node());
    if (it == listeners_.end())
        return;
    const auto before = it->second.size();
    std::erase(it->second, property.name());
    listener_count_.fetch_sub(static_cast<int64_t>(before - it->second.size()), std::memory_order_release);
    if (it->second.empty())
        listeners_.erase(it);
}

void PropertyMapImpl::set_dispatch_owner(std::weak_ptr<DispatchOwner> owner)
{
    std::lock_guard lock(listener_mutex_);
    dispatch_owner_ = std::move(owner);
    // An expired weak pointer looks the same as one that was never set. The flag tells them apart:
    // with no owner ever set, node_changed dispatches freely, and once a set owner has gone it
    // drops the change.
    has_dispatch_owner_ = true;
}

// Copies the listening names under the lock and dispatches after releasing it, so a handler that
// attaches or detaches neither meets a held lock nor disturbs the list being walked.
void PropertyMapImpl::node_changed(GenICam::INode& node)
{
    if (listener_count_.load(std::memory_order_acquire) == 0)
        return;
    // Go in reverse order: the dispatch ends, the owner is let go (when that
    // is its last reference, it goes only after this dispatch has let go of
    // the map), then what the owner left with the dispatch.
    std::shared_ptr<void> left_over;
    std::shared_ptr<DispatchOwner> owner;
    std::vector<std::string> names;
    {
        std::lock_guard lock(listener_mutex_);
        if (has_dispatch_owner_) {
            owner = dispatch_owner_.lock();
            if (!owner || !owner->begin_dispatch())
                return;
        }
        if (auto it = listeners_.find(&node); it != listeners_.end())
            names = it->second;
    }
    struct EndDispatch {
        DispatchOwner* owner;
        std::shared_ptr<void>& left_over;
        ~EndDispatch()
        {
            if (owner)
                left_over = owner->end_dispatch();
        }
    } end{owner.get(), left_over};
    for (std::string& name : names) {
        std::shared_ptr<Property> prop = get_property(std::move(name), &node);
        auto handle = refcounted_ptr<ovk::c_interface::OVK_PROPERTY>::share(prop->handle());
        prop->registry().dispatch(handle.get());
    }
}

// ---- stand-alone maps ---------------------------------------------------------

namespace {

// Has to be owned by a shared_ptr, since get_weak_ref goes through shared_from_this;
// make_document_property_map creates it that way.
class DocumentPropertyMap final : public PropertyMapImpl, public std::enable_shared_from_this<DocumentPropertyMap> {
public:
    explicit DocumentPropertyMap(std::shared_ptr<GenICamBackend> backend) : PropertyMapImpl(std::move(backend)) {}
    std::weak_ptr<IPropertyMap> get_weak_ref() override
    {
        return std::static_pointer_cast<IPropertyMap>(shared_from_this());
    }
};

} // namespace

std::shared_ptr<PropertyMapImpl> make_document_property_map(std::unique_ptr<GenICam::IGenICamDoc> document)
{
    return std::make_shared<DocumentPropertyMap>(std::make_shared<DocumentBackend>(std::move(document)));
}

// ---- polling ----------------------------------------------------------------------

void GenICamPollingThread::start(GenICam::IGenICamDoc& document)
{
    document_ = &document;
    thread_ = std::jthread([&document](std::stop_token stop) { thread_func(std::move(stop), document); });
}

namespace {

// Set on a polling thread whose map went away under it (a handler of a polled
// feature dropped the last reference): the document is gone, so the thread
// leaves without another call.
thread_local bool polling_orphaned = false;

} // namespace

// Joins the thread, or detaches it when a handler running on the polling thread itself gets here,
// since a thread cannot join itself. Does nothing if no thread was started.
void GenICamPollingThread::stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    if (is_current_thread()) {
        // The thread's own last step, done here while the document still lives.
        document_->set_change_callback({});
        polling_orphaned = true;
        // A std::jthread that is still joinable joins in its destructor, which would again be this
        // thread waiting for itself.
        thread_.detach();
        return;
    }
    thread_.join();
}

void GenICamPollingThread::thread_func(std::stop_token stop, GenICam::IGenICamDoc& document)
{
    using clock = std::chrono::steady_clock;
    auto last_poll = clock::now();
    std::mutex mutex;
    std::condition_variable_any wake;
    bool changed = false;
    // The callback refers to locals of this function, so it must be cleared before the function
    // returns; on the orphaned path stop() has already done that.
    document.set_change_callback([&] {
        std::lock_guard lock(mutex);
        changed = true;
        wake.notify_all();
    });
    while (!stop.stop_requested()) {
        const auto now = clock::now();
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_poll).count() / 1000000;
        const int64_t next = document.poll(static_cast<uint64_t>(std::max<int64_t>(elapsed, 0)));
        if (polling_orphaned)
            return;
        // A result of -1 waits up to a minute for a change or a stop request; other negative
        // results poll again at once.
        const int64_t wait_ms = next == -1 ? 60000 : std::max<int64_t>(next, 0);
        {
            std::unique_lock lock(mutex);
            const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
            // The flag catches a change made during the poll above, when nothing was waiting yet
            // and the notification alone would be lost.
            wake.wait_until(lock, stop, deadline, [&] { return changed; });
            changed = false;
        }
        last_poll = now;
    }
    document.set_change_callback({});
}

} // namespace ovk::impl
