#pragma once
// The cameras of this machine: the device profiles of the settings ("/capture/devices") made
// into capture devices. A profile whose backend is missing here (no such V4L2 node, no such
// video file) or that does not read is logged and skipped. The window app loads them at
// start-up, and the capture loads them again when it starts without a camera (one connected
// since is found then); a device registered already is kept, never opened a second time.

#include <memory>

namespace platform::capture {
class FrameClock;
}

namespace korvane {

// Returns how many devices were added. A video file set as the camera plays in real time, or
// as `videoFileClock` moves when one is given (tests).
int loadCaptureDevices(std::shared_ptr<platform::capture::FrameClock> videoFileClock = nullptr);

}  // namespace korvane
