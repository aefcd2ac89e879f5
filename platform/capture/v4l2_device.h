#pragma once
// V4L2Device: the calls V4L2 code makes on a device node (open, ioctl, buffer mapping, the
// wait for a frame). The system's goes through libv4l2, which also converts formats the
// camera cannot deliver itself; tests put a fake device behind the same calls.
//
//   auto device = systemV4L2Device();
//   const int fd = device->open("/dev/video0", O_RDWR | O_NONBLOCK);
//   v4l2_capability capability{};
//   if (fd >= 0 && ioctlRetrying(*device, fd, VIDIOC_QUERYCAP, &capability) == 0) ...
//   device->close(fd);
//
// Failures are the system's: -1 (MAP_FAILED for mmap) with errno set. Any thread; a device
// serves several open nodes at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/error.h"

namespace platform::capture {

class V4L2Device {
  public:
    virtual ~V4L2Device() = default;
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(size_t length, int protection, int flags, int fd, int64_t offset) = 0;
    virtual int munmap(void* start, size_t length) = 0;
    // Waits up to `timeoutMs` for a filled buffer: above 0 when one is ready, 0 when the time
    // ran out, below 0 on failure.
    virtual int waitForFrame(int fd, int timeoutMs) = 0;
};

// libv4l2 on the real device nodes.
std::shared_ptr<V4L2Device> systemV4L2Device();

// An ioctl that is tried again when a signal interrupted it.
int ioctlRetrying(V4L2Device& device, int fd, unsigned long request, void* argument);

// Whether the node open as `fd` streams video capture: the node's own capabilities when the
// driver reports them per node, else the driver's. False when the node cannot be queried.
bool isStreamingCaptureNode(V4L2Device& device, int fd);

// The failure of the V4L2 call just made: "<what>: <the system's text>", domain "v4l2" and
// errno as its code. Read errno before anything else can change it.
Error v4l2SystemError(const std::string& what);

}  // namespace platform::capture
