#pragma once
// A real camera through V4L2 (libv4l2): Motion-JPEG or YUYV frames turned into BGRA.
// V4L2 cameras deliver no depth.
//
// Modes: the continuous automatic modes and the locked ones, through the camera's
// V4L2_CID_EXPOSURE_AUTO, V4L2_CID_AUTO_WHITE_BALANCE and V4L2_CID_FOCUS_AUTO controls. A
// locked mode keeps what the automatic one had reached (the exposure time, the colour
// temperature, the focus position). A camera without the control does not support the mode.
// stop() gives every control the source changed its value from before the first change.
//
// A camera that goes away while streaming (unplugged: its calls answer ENODEV), or stops
// answering (fifty failed waits or dequeues in a row), ends the reading: the end sink hears
// why, once, and nothing more is read until the next start.
//
// Threads: frames reach the sink, and the end its sink, on the source's reading thread. stop()
// may be called from any thread, either sink included: from a sink it lets the reading thread
// go, which then delivers nothing more and closes the node once the sink returns.

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/capture/frame_source.h"
#include "platform/capture/v4l2_device.h"

namespace platform::capture {

// Fails when the node does not open as a streaming video-capture device. A size of 0 keeps the
// camera's current size; a rate of 0 its current frame rate. The rate is asked of the node
// that streams, after its format (a format change may reset the rate); a camera that cannot
// keep that rate keeps its own.
Result<std::shared_ptr<FrameSource>> makeV4L2Source(
    const std::string& devicePath, int width, int height,
    std::shared_ptr<V4L2Device> device = systemV4L2Device(), int framesPerSecond = 0);

}  // namespace platform::capture
