// ctest-label: capture
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/capture/capture_devices.h"
#include "app/core/settings.h"
#include "platform/capture/device.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

TEST(CaptureDevices, ProfilesFromTheSettingsBecomeDevicesWhereTheirBackendExists) {
    test::TempHome home;
    // The registry is shared by the whole process, so it is emptied before and after the test;
    // devices left by another test would otherwise change the count checked below.
    platform::capture::DeviceRegistry::shared().removeAll();
    const auto clip = home.root() / "clip.mkv";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.2 -c:v ffv1 '" +
        clip.string() + "'";
    // Needs ffmpeg on the PATH: it writes a 0.2 s, 32 × 24 test-pattern clip so that the "film"
    // profile's path exists when the devices load.
    ASSERT_EQ(std::system(command.c_str()), 0);
    Settings::shared().merge(
        {{"capture",
          {{"devices",
            {{{"id", "film"},
              {"source", "videoFile"},
              {"path", clip.string()},
              {"position", "back"}},
             {{"id", "gone"}, {"source", "v4l2"}, {"path", "/dev/video-none"}}}}}}});
    // Only "film" becomes a device, so the count returned is 1; "gone" names a v4l2 path that is
    // not there.
    EXPECT_EQ(loadCaptureDevices(), 1);
    auto devices = platform::capture::DeviceRegistry::shared().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->uniqueID(), "film");
    EXPECT_EQ(devices[0]->position(), platform::capture::Position::back);
    EXPECT_FALSE(devices[0]->hasDepth());
    platform::capture::DeviceRegistry::shared().removeAll();
}

}  // namespace
}  // namespace korvane
