#pragma once
// The cameras of this machine: the device profiles of the settings ("/capture/devices") made
// into capture devices. A profile whose backend is missing here (no such V4L2 node, no such
// video file) or that does not read is logged and skipped.

namespace korvane {

// Returns how many devices were added.
int loadCaptureDevices();

}  // namespace korvane
