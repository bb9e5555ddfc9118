// C API of the grabber's device-state documents, in memory and in files.
#include <cstring>
#include <new>

#include "mervandl/grabber.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/last_error.h"
#include "mervandl/util/file_util.h"
#include "ovkcore.h"

using namespace ovk::impl;

namespace ovk::c_interface {

extern "C" {

// Moves a grabber's device state out to the program and back, through memory or through a file.
// Both saving calls get the document from save_device_state and both opening calls end in
// load_device_state, so the variants differ only in where the bytes go or come from. Arguments are
// checked before the grabber is used, and std::bad_alloc becomes an error result, since C callers
// cannot catch it.
OVK_API bool ovk_grabber_device_save_state(OVK_GRABBER* pGrabber, ovk_device_state_allocator alloc, void** ppData,
                                           size_t* data_size)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(alloc, false);
    OVK_CHECK_ARG_NOT_NULL(ppData, false);
    OVK_CHECK_ARG_NOT_NULL(data_size, false);
    try {
        auto document = pGrabber->save_device_state();
        if (!document)
            return set_last_error_from(document.error());
        // The allocator runs only once the document exists, so it is asked for the exact size and
        // a failed save never calls it. *ppData is assigned before the null check: after a failed
        // allocation it holds NULL, while *data_size keeps its earlier value.
        void* memory = alloc(document->size());
        *ppData = memory;
        if (!memory)
            return set_last_error(4, "Allocation function returned NULL");
        // An empty document may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!document->empty())
            std::memcpy(memory, document->data(), document->size());
        *data_size = document->size();
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

OVK_API bool ovk_grabber_device_save_state_to_file(OVK_GRABBER* pGrabber, const char* file_path)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(file_path, false);
    try {
        auto document = pGrabber->save_device_state();
        if (!document)
            return set_last_error_from(document.error());
        // The path is first used here, after the grabber has delivered its document, so a failed
        // device save leaves the file alone.
        if (auto written = write_file(file_path, *document); !written)
            return set_last_error_from(written.error());
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

OVK_API bool ovk_grabber_device_open_from_state(OVK_GRABBER* pGrabber, const void* data, size_t data_size)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(data, false);
    try {
        // The span only views the caller's bytes; no copy is made here, so they must stay valid
        // during the call.
        return set_last_error_from(
            pGrabber->load_device_state(std::span<const std::byte>(static_cast<const std::byte*>(data), data_size)));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

OVK_API bool ovk_grabber_device_open_from_state_file(OVK_GRABBER* pGrabber, const char* file_path)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(file_path, false);
    try {
        // The file is read first: a missing file is reported even on a grabber with a device.
        auto bytes = read_file(file_path);
        if (!bytes)
            return set_last_error_from(bytes.error());
        return set_last_error_from(pGrabber->load_device_state(*bytes));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

} // extern "C"

} // namespace ovk::c_interface
