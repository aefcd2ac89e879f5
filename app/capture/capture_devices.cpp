#include "app/capture/capture_devices.h"

#include "app/core/logger.h"
#include "app/core/settings.h"
#include "platform/capture/device.h"

namespace korvane {

int loadCaptureDevices() {
    auto& registry = platform::capture::DeviceRegistry::shared();
    const size_t before = registry.devices().size();
    for (const auto& error : registry.loadProfiles(Settings::shared().value("/capture/devices"))) {
        KLOG_INFO("Camera unavailable: " + error.describe());
    }
    return static_cast<int>(registry.devices().size() - before);
}

}  // namespace korvane
