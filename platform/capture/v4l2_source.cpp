#include "platform/capture/v4l2_source.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/frame_conversion.h"

namespace platform::capture {

namespace {

int ioctlRetrying(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

Error systemError(const std::string& what) {
    return Error("v4l2", errno, what + ": " + std::strerror(errno));
}

class V4L2Source final : public FrameSource {
  public:
    V4L2Source(std::string path, int width, int height)
        : path_(std::move(path)), width_(width), height_(height) {}
    ~V4L2Source() override { stop(); }

    Status start(FrameSink sink) override {
        stop();
        int fd = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) return fail(systemError("cannot open " + path_));
        auto status = configure(fd);
        if (!status) {
            release(fd);
            return status;
        }
        {
            std::lock_guard lock(mutex_);
            fd_ = fd;
            sink_ = std::move(sink);
        }
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
        return {};
    }

    void stop() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) release(fd_);
        fd_ = -1;
        sink_ = nullptr;
    }

    bool supportsWhiteBalanceMode(WhiteBalanceMode mode) const override {
        return mode == WhiteBalanceMode::continuousAutoWhiteBalance &&
               hasControl(V4L2_CID_AUTO_WHITE_BALANCE);
    }
    bool supportsExposureMode(ExposureMode mode) const override {
        return mode == ExposureMode::continuousAutoExposure && hasControl(V4L2_CID_EXPOSURE_AUTO);
    }
    bool supportsFocusMode(FocusMode mode) const override {
        return mode == FocusMode::continuousAutoFocus && hasControl(V4L2_CID_FOCUS_AUTO);
    }

    AppliedSettings apply(const DeviceSettings& settings) override {
        AppliedSettings applied;
        withDevice([&](int fd) {
            if (settings.whiteBalanceMode == WhiteBalanceMode::continuousAutoWhiteBalance) {
                applied.whiteBalanceMode = setControl(fd, V4L2_CID_AUTO_WHITE_BALANCE, 1);
            }
            if (settings.exposureMode == ExposureMode::continuousAutoExposure) {
                applied.exposureMode =
                    setControl(fd, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY) ||
                    setControl(fd, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
            }
            if (settings.focusMode == FocusMode::continuousAutoFocus) {
                applied.focusMode = setControl(fd, V4L2_CID_FOCUS_AUTO, 1);
            }
            // UVC cameras take no ceiling for their automatic exposure: the maximum is recorded
            // by the device, not applied.
        });
        return applied;
    }

  private:
    struct MappedBuffer {
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    template <class F>
    void withDevice(F&& body) const {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) {
            body(fd_);
            return;
        }
        int fd = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) return;
        body(fd);
        v4l2_close(fd);
    }

    bool hasControl(uint32_t id) const {
        bool found = false;
        withDevice([&](int fd) {
            v4l2_queryctrl query{};
            query.id = id;
            found = ioctlRetrying(fd, VIDIOC_QUERYCTRL, &query) == 0 &&
                    !(query.flags & V4L2_CTRL_FLAG_DISABLED);
        });
        return found;
    }

    static bool setControl(int fd, uint32_t id, int value) {
        v4l2_control control{};
        control.id = id;
        control.value = value;
        return ioctlRetrying(fd, VIDIOC_S_CTRL, &control) == 0;
    }

    Status configure(int fd) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctlRetrying(fd, VIDIOC_G_FMT, &format) != 0)
            return fail(systemError("cannot read the format"));
        if (width_ > 0 && height_ > 0) {
            format.fmt.pix.width = static_cast<uint32_t>(width_);
            format.fmt.pix.height = static_cast<uint32_t>(height_);
        }
        bool accepted = false;
        for (uint32_t pixelFormat : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}) {
            format.fmt.pix.pixelformat = pixelFormat;
            format.fmt.pix.field = V4L2_FIELD_NONE;
            if (ioctlRetrying(fd, VIDIOC_S_FMT, &format) == 0 &&
                format.fmt.pix.pixelformat == pixelFormat) {
                accepted = true;
                break;
            }
        }
        if (!accepted)
            return fail(Error("v4l2", EINVAL, path_ + " offers neither Motion-JPEG nor YUYV"));
        pixelFormat_ = format.fmt.pix.pixelformat;
        frameWidth_ = static_cast<int>(format.fmt.pix.width);
        frameHeight_ = static_cast<int>(format.fmt.pix.height);
        bytesPerLine_ = format.fmt.pix.bytesperline;

        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetrying(fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
            return fail(systemError("cannot get capture buffers"));
        }
        buffers_.assign(request.count, {});
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (ioctlRetrying(fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return fail(systemError("cannot query a buffer"));
            buffers_[i].length = buffer.length;
            buffers_[i].start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE,
                                          MAP_SHARED, fd, buffer.m.offset);
            if (buffers_[i].start == MAP_FAILED) return fail(systemError("cannot map a buffer"));
            if (ioctlRetrying(fd, VIDIOC_QBUF, &buffer) != 0)
                return fail(systemError("cannot queue a buffer"));
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctlRetrying(fd, VIDIOC_STREAMON, &type) != 0)
            return fail(systemError("cannot start streaming"));
        return {};
    }

    void release(int fd) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ioctlRetrying(fd, VIDIOC_STREAMOFF, &type);
        for (auto& buffer : buffers_) {
            if (buffer.start != MAP_FAILED) v4l2_munmap(buffer.start, buffer.length);
        }
        buffers_.clear();
        v4l2_close(fd);
    }

    void run() {
        int fd;
        FrameSink sink;
        {
            std::lock_guard lock(mutex_);
            fd = fd_;
            sink = sink_;
        }
        while (!stopping_) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, 100) <= 0) continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (ioctlRetrying(fd, VIDIOC_DQBUF, &buffer) != 0) continue;
            if (buffer.index >= buffers_.size()) continue;
            const auto* bytes = static_cast<const uint8_t*>(buffers_[buffer.index].start);
            Frame frame;
            frame.image = pixelFormat_ == V4L2_PIX_FMT_MJPEG
                              ? bgraFromMJPEG(bytes, buffer.bytesused)
                              : bgraFromYUYV(bytes, buffer.bytesused, frameWidth_, frameHeight_,
                                             bytesPerLine_);
            frame.presentationTime = {
                buffer.timestamp.tv_sec * 1000000LL + buffer.timestamp.tv_usec, 1000000};
            ioctlRetrying(fd, VIDIOC_QBUF, &buffer);
            if (!frame.image) {
                frame.videoDropped = true;
                frame.videoDroppedReason = DroppedReason::discontinuity;
            }
            if (sink && !stopping_) sink(std::move(frame));
        }
    }

    const std::string path_;
    const int width_;
    const int height_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    FrameSink sink_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<MappedBuffer> buffers_;
    uint32_t pixelFormat_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    size_t bytesPerLine_ = 0;
};

}  // namespace

Result<std::shared_ptr<FrameSource>> makeV4L2Source(const std::string& devicePath, int width,
                                                    int height) {
    int fd = v4l2_open(devicePath.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return fail(systemError("cannot open " + devicePath));
    v4l2_capability capability{};
    const bool queried = ioctlRetrying(fd, VIDIOC_QUERYCAP, &capability) == 0;
    v4l2_close(fd);
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                              ? capability.device_caps
                              : capability.capabilities;
    if (!queried || !(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        return fail(Error("v4l2", ENODEV, devicePath + " is not a streaming video-capture device"));
    }
    return std::shared_ptr<FrameSource>(std::make_shared<V4L2Source>(devicePath, width, height));
}

}  // namespace platform::capture
