#include "mervandl/device_instance.h"

namespace ovk::impl {

result<std::shared_ptr<DeviceInstance>> DeviceInstance::open(const DeviceInfo& /*info*/,
                                                             std::shared_ptr<const VideoCaptureDeviceEnum> /*enumerator*/,
                                                             GenTL::Consumer::gentl_device /*device*/)
{
    return unexpected(make_error(3, "Opening devices is not available in this build"));
}

result<std::shared_ptr<DeviceInstance>> DeviceInstance::open(std::shared_ptr<const DeviceInfo> /*info*/,
                                                             std::shared_ptr<const VideoCaptureDeviceEnum> /*enumerator*/,
                                                             GenTL::Consumer::gentl_device /*device*/)
{
    return unexpected(make_error(3, "Opening devices is not available in this build"));
}

} // namespace ovk::impl
