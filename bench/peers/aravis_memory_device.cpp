/*
 * Defines a GObject subclass of ArvDevice whose four access hooks forward to the memory space its
 * instance points to. The first device created registers the type, and GObject then runs
 * class_init to install the hooks. The space is set right after construction, before the caller
 * gets the device, so the hooks use the pointer unchecked.
 */
#include "aravis_memory_device.h"


namespace ovk_bench {
namespace {

struct MemoryDevice {
    // Must stay the first member: GObject inheritance and the cast in space_of rely on both
    // sharing one address.
    ArvDevice parent;
    genicam_dump::memory_space* space;
};

struct MemoryDeviceClass {
    ArvDeviceClass parent;
};

genicam_dump::memory_space& space_of(ArvDevice* device)
{
    return *reinterpret_cast<MemoryDevice*>(device)->space;
}

gboolean read_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError**)
{
    return space_of(device).read(address, buffer, size, 0).has_value();
}

gboolean write_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError**)
{
    // The space's write returns something that tests true on failure, hence the negation; its read
    // returns a value on success.
    return !space_of(device).write(address, buffer, size, 0);
}

gboolean read_register(ArvDevice* device, guint64 address, guint32* value, GError**)
{
    return space_of(device).read(address, value, sizeof *value, 0).has_value();
}

gboolean write_register(ArvDevice* device, guint64 address, guint32 value, GError**)
{
    return !space_of(device).write(address, &value, sizeof value, 0);
}

void class_init(gpointer klass, gpointer)
{
    auto* device = static_cast<ArvDeviceClass*>(klass);
    device->read_memory = read_memory;
    device->write_memory = write_memory;
    device->read_register = read_register;
    device->write_register = write_register;
}

GType memory_device_type()
{
    static const GType type = g_type_register_static_simple(
        arv_device_get_type(), "OvkBenchMemoryDevice", sizeof(MemoryDeviceClass), class_init, sizeof(MemoryDevice),
        nullptr, GTypeFlags(0));
    return type;
}

} // namespace

ArvDevice* new_aravis_memory_device(genicam_dump::memory_space& space)
{
    auto* device = static_cast<MemoryDevice*>(g_object_new(memory_device_type(), nullptr));
    device->space = &space;
    return &device->parent;
}

} // namespace ovk_bench
