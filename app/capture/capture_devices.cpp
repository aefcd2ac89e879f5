/*
 * Loads the settings' device profiles into the shared registry and logs each profile error.
 */
#include "app/capture/capture_devices.h"

#include "app/core/logger.h"
#include "app/core/settings.h"
#include "platform/capture/device.h"
#include "platform/capture/video_file_source.h"

namespace korvane {

int loadCaptureDevices(std::shared_ptr<platform::capture::FrameClock> videoFileClock) {
    auto& registry = platform::capture::DeviceRegistry::shared();
    // The result is the registry's growth over this call, so devices kept from an earlier load are
    // not counted again.
    const size_t before = registry.devices().size();
    for (const auto& error : registry.loadProfiles(Settings::shared().value("/capture/devices"),
                                                   std::move(videoFileClock))) {
        KLOG_INFO("Camera unavailable: " + error.describe());
    }
    return static_cast<int>(registry.devices().size() - before);
}

}  // namespace korvane
