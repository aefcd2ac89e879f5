#pragma once
// A real camera through V4L2 (libv4l2): Motion-JPEG or YUYV frames turned into BGRA.
// V4L2 cameras deliver no depth.

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/capture/frame_source.h"

namespace platform::capture {

// Fails when the node does not open as a streaming video-capture device. A size of 0 keeps the
// camera's current size.
Result<std::shared_ptr<FrameSource>> makeV4L2Source(const std::string& devicePath, int width,
                                                    int height);

}  // namespace platform::capture
