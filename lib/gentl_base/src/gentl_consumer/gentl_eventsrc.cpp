#include "gentl_consumer/gentl_eventsrc.h"

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_last_error.h"

namespace GenTL::Consumer {

GenTL::expected<gentl_event> gentl_eventsrc::register_event(GenTL::EVENT_TYPE type) const
{
    GenTL::EVENT_HANDLE event = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, GCRegisterEvent, event_source_, type, &event))
        return std::move(*failed);
    return gentl_event(*dll_, event_source_, event, type);
}

} // namespace GenTL::Consumer
