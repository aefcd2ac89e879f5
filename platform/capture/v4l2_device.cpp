/*
 * Backs the V4L2 device calls with libv4l2 and poll, and adds an EINTR-retried ioctl, an
 * errno-based error and a streaming-capture check.
 */
#include "platform/capture/v4l2_device.h"

#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace platform::capture {

namespace {

// Each call passes straight to libv4l2 or poll; it keeps no state, so one instance serves every
// node.
class SystemV4L2Device final : public V4L2Device {
  public:
    int open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return v4l2_ioctl(fd, request, argument);
    }
    void* mmap(size_t length, int protection, int flags, int fd, int64_t offset) override {
        return v4l2_mmap(nullptr, length, protection, flags, fd, offset);
    }
    int munmap(void* start, size_t length) override { return v4l2_munmap(start, length); }
    int waitForFrame(int fd, int timeoutMs) override {
        // Waits for one descriptor to become readable; poll gives 1 when a buffer is ready, 0 on
        // timeout, -1 with errno.
        pollfd waiting{fd, POLLIN, 0};
        return ::poll(&waiting, 1, timeoutMs);
    }
};

}  // namespace

std::shared_ptr<V4L2Device> systemV4L2Device() {
    // Created once, then shared by every caller.
    static const auto device = std::make_shared<SystemV4L2Device>();
    return device;
}

int ioctlRetrying(V4L2Device& device, int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = device.ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

Error v4l2SystemError(const std::string& what) {
    return Error("v4l2", errno, what + ": " + std::strerror(errno));
}

bool isStreamingCaptureNode(V4L2Device& device, int fd) {
    v4l2_capability capability{};
    if (ioctlRetrying(device, fd, VIDIOC_QUERYCAP, &capability) != 0) return false;
    // V4L2_CAP_DEVICE_CAPS means device_caps holds this node's own capabilities; otherwise
    // capabilities describes the whole device.
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                              ? capability.device_caps
                              : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

}  // namespace platform::capture
