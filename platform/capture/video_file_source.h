#pragma once
// A camera that plays a video file (FFmpeg), looping at its end. Frames come at the file's
// own pace unless `realTime` is off, when they come as fast as they decode.

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/capture/frame_source.h"

namespace platform::capture {

// Fails when the file does not open or has no decodable video stream.
Result<std::shared_ptr<FrameSource>> makeVideoFileSource(const std::string& path,
                                                         bool realTime = true);

}  // namespace platform::capture
