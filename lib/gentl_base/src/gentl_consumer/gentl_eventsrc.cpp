#include "gentl_consumer/gentl_eventsrc.h"

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_last_error.h"

namespace GenTL::Consumer {

GenTL::expected<gentl_event> gentl_eventsrc::register_event(GenTL::EVENT_TYPE type) const
{
    if (dll_->GCRegisterEvent == nullptr)
        return missing_entry_result("GCRegisterEvent");
    GenTL::EVENT_HANDLE event = nullptr;
    if (dll_->GCRegisterEvent(event_source_, type, &event) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(*dll_, "GCRegisterEvent");
    return gentl_event(*dll_, event_source_, event, type);
}

} // namespace GenTL::Consumer
