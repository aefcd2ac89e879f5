#include "platform/capture/v4l2_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/capture/frame_conversion.h"

namespace platform::capture {

namespace {

struct MappedBuffer {
    void* start = MAP_FAILED;
    size_t length = 0;
};

// One start's open node, its buffers and its reading thread's state. The reading thread owns
// it too, so that a thread let go from its own sink still has it after the source is gone.
struct Stream {
    std::shared_ptr<V4L2Device> device;
    int fd = -1;
    std::vector<MappedBuffer> buffers;
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    size_t bytesPerLine = 0;
    FrameSink sink;
    EndSink ended;
    std::atomic<bool> stopping{false};
    // Stopped from inside the sink: the thread closes the node itself when it ends.
    std::atomic<bool> letGo{false};
};

// Asks the open node for a frame rate; a driver that cannot change it keeps its own.
void askForFrameRate(V4L2Device& device, int fd, int framesPerSecond) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctlRetrying(device, fd, VIDIOC_G_PARM, &parameters) != 0) return;
    if (!(parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return;
    parameters.parm.capture.timeperframe.numerator = 1;
    parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(framesPerSecond);
    ioctlRetrying(device, fd, VIDIOC_S_PARM, &parameters);
}

void release(Stream& stream) {
    if (stream.fd < 0) return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ioctlRetrying(*stream.device, stream.fd, VIDIOC_STREAMOFF, &type);
    for (auto& buffer : stream.buffers) {
        if (buffer.start != MAP_FAILED) stream.device->munmap(buffer.start, buffer.length);
    }
    stream.buffers.clear();
    stream.device->close(stream.fd);
    stream.fd = -1;
}

// Failed waits or dequeues in a row, with no frame between them, after which a camera counts
// as no longer answering. A camera that went away (ENODEV) ends the reading at once.
constexpr int kFailuresInARow = 50;

void readFrames(const std::shared_ptr<Stream>& stream) {
    V4L2Device& device = *stream->device;
    const int fd = stream->fd;
    std::optional<Error> ended;
    int failures = 0;
    // Counts a failed call; errno is the call's. True when the reading has to end.
    const auto failed = [&](const char* what) {
        if (errno == ENODEV || ++failures >= kFailuresInARow) {
            ended = v4l2SystemError(what);
            return true;
        }
        return false;
    };
    while (!stream->stopping) {
        const int waited = device.waitForFrame(fd, 100);
        if (waited == 0) continue;
        if (waited < 0) {
            if (errno == EINTR) continue;
            if (failed("cannot wait for a frame")) break;
            continue;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetrying(device, fd, VIDIOC_DQBUF, &buffer) != 0) {
            if (failed("cannot take a frame")) break;
            continue;
        }
        failures = 0;
        if (buffer.index >= stream->buffers.size()) continue;
        const auto* bytes = static_cast<const uint8_t*>(stream->buffers[buffer.index].start);
        Frame frame;
        frame.image = stream->pixelFormat == V4L2_PIX_FMT_MJPEG
                          ? bgraFromMJPEG(bytes, buffer.bytesused)
                          : bgraFromYUYV(bytes, buffer.bytesused, stream->width, stream->height,
                                         stream->bytesPerLine);
        frame.presentationTime = {buffer.timestamp.tv_sec * 1000000LL + buffer.timestamp.tv_usec,
                                  1000000};
        ioctlRetrying(device, fd, VIDIOC_QBUF, &buffer);
        if (!frame.image) {
            frame.videoDropped = true;
            frame.videoDroppedReason = DroppedReason::discontinuity;
        }
        if (stream->sink && !stream->stopping) stream->sink(std::move(frame));
    }
    // Ended by itself: said once; the node stays open until the source is stopped (or it is
    // stopped from the end sink, and the thread closes it below).
    if (ended && !stream->stopping && stream->ended) stream->ended(*ended);
    if (stream->letGo) release(*stream);
}

// The automatic switch of a mode, the control that holds what the automatic mode chose, and
// the switch's value for "manual".
struct ModeControl {
    uint32_t automatic;
    uint32_t value;
    int manual;
};
constexpr ModeControl kExposure{V4L2_CID_EXPOSURE_AUTO, V4L2_CID_EXPOSURE_ABSOLUTE,
                                V4L2_EXPOSURE_MANUAL};
constexpr ModeControl kWhiteBalance{V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                                    0};
constexpr ModeControl kFocus{V4L2_CID_FOCUS_AUTO, V4L2_CID_FOCUS_ABSOLUTE, 0};

class V4L2Source final : public FrameSource {
  public:
    V4L2Source(std::shared_ptr<V4L2Device> device, std::string path, int width, int height,
               int framesPerSecond)
        : device_(std::move(device)),
          path_(std::move(path)),
          width_(width),
          height_(height),
          framesPerSecond_(framesPerSecond) {}
    ~V4L2Source() override { stop(); }

    Status start(FrameSink sink) override {
        stopStream();
        auto stream = std::make_shared<Stream>();
        stream->device = device_;
        stream->fd = device_->open(path_, O_RDWR | O_NONBLOCK);
        if (stream->fd < 0) return fail(v4l2SystemError("cannot open " + path_));
        auto status = configure(*stream);
        if (!status) {
            release(*stream);
            return status;
        }
        stream->sink = std::move(sink);
        std::lock_guard lock(mutex_);
        stream->ended = endSink_;
        stream_ = stream;
        thread_ = std::thread([stream] { readFrames(stream); });
        return {};
    }

    void stop() override {
        stopStream();
        restoreControls();
    }

    void setEndSink(EndSink ended) override {
        std::lock_guard lock(mutex_);
        endSink_ = std::move(ended);
    }

    bool supportsWhiteBalanceMode(WhiteBalanceMode mode) const override {
        return (mode == WhiteBalanceMode::continuousAutoWhiteBalance ||
                mode == WhiteBalanceMode::locked) &&
               hasControl(V4L2_CID_AUTO_WHITE_BALANCE);
    }
    bool supportsExposureMode(ExposureMode mode) const override {
        if (mode == ExposureMode::continuousAutoExposure)
            return hasMenuItem(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY) ||
                   hasMenuItem(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
        if (mode == ExposureMode::locked)
            return hasMenuItem(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
        return false;
    }
    bool supportsFocusMode(FocusMode mode) const override {
        return (mode == FocusMode::continuousAutoFocus || mode == FocusMode::locked) &&
               hasControl(V4L2_CID_FOCUS_AUTO);
    }

    AppliedSettings apply(const DeviceSettings& settings) override {
        AppliedSettings applied;
        withDevice([&](int fd) {
            if (settings.whiteBalanceMode == WhiteBalanceMode::continuousAutoWhiteBalance) {
                applied.whiteBalanceMode = switchTo(fd, kWhiteBalance, 1);
            } else if (settings.whiteBalanceMode == WhiteBalanceMode::locked) {
                applied.whiteBalanceMode = lockMode(fd, kWhiteBalance);
            }
            if (settings.exposureMode == ExposureMode::continuousAutoExposure) {
                applied.exposureMode = switchTo(fd, kExposure, V4L2_EXPOSURE_APERTURE_PRIORITY) ||
                                       switchTo(fd, kExposure, V4L2_EXPOSURE_AUTO);
            } else if (settings.exposureMode == ExposureMode::locked) {
                applied.exposureMode = lockMode(fd, kExposure);
            }
            if (settings.focusMode == FocusMode::continuousAutoFocus) {
                applied.focusMode = switchTo(fd, kFocus, 1);
            } else if (settings.focusMode == FocusMode::locked) {
                applied.focusMode = lockMode(fd, kFocus);
            }
            // UVC cameras take no ceiling for their automatic exposure: the maximum is recorded
            // by the device, not applied.
        });
        return applied;
    }

  private:
    void stopStream() {
        std::shared_ptr<Stream> stream;
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stream = std::move(stream_);
            thread = std::move(thread_);
        }
        if (!stream) return;
        stream->stopping = true;
        if (thread.joinable() && thread.get_id() == std::this_thread::get_id()) {
            // Stopped from the sink: the thread cannot wait for itself. It ends, and closes
            // the node, once the sink returns.
            stream->letGo = true;
            thread.detach();
            return;
        }
        if (thread.joinable()) thread.join();
        release(*stream);
    }

    // Runs `body` with the streaming node, or with the node opened for the call. Holds the
    // lock, so configuration calls never overlap.
    template <class F>
    void withDevice(F&& body) const {
        std::lock_guard lock(mutex_);
        if (stream_ && stream_->fd >= 0) {
            body(stream_->fd);
            return;
        }
        const int fd = device_->open(path_, O_RDWR | O_NONBLOCK);
        if (fd < 0) return;
        body(fd);
        device_->close(fd);
    }

    bool hasControl(uint32_t id) const {
        bool found = false;
        withDevice([&](int fd) {
            v4l2_queryctrl query{};
            query.id = id;
            found = ioctlRetrying(*device_, fd, VIDIOC_QUERYCTRL, &query) == 0 &&
                    !(query.flags & V4L2_CTRL_FLAG_DISABLED);
        });
        return found;
    }

    bool hasMenuItem(uint32_t id, int item) const {
        bool found = false;
        withDevice([&](int fd) {
            v4l2_queryctrl query{};
            query.id = id;
            if (ioctlRetrying(*device_, fd, VIDIOC_QUERYCTRL, &query) != 0 ||
                (query.flags & V4L2_CTRL_FLAG_DISABLED))
                return;
            v4l2_querymenu menu{};
            menu.id = id;
            menu.index = static_cast<uint32_t>(item);
            found = ioctlRetrying(*device_, fd, VIDIOC_QUERYMENU, &menu) == 0;
        });
        return found;
    }

    std::optional<int> getControl(int fd, uint32_t id) const {
        v4l2_control control{};
        control.id = id;
        if (ioctlRetrying(*device_, fd, VIDIOC_G_CTRL, &control) != 0) return std::nullopt;
        return control.value;
    }

    bool setControl(int fd, uint32_t id, int value) const {
        v4l2_control control{};
        control.id = id;
        control.value = value;
        return ioctlRetrying(*device_, fd, VIDIOC_S_CTRL, &control) == 0;
    }

    // Keeps a mode's switch and value from before the source's first change, for stop. Called
    // under the lock (withDevice).
    void remember(int fd, const ModeControl& mode) {
        if (saved_.count(mode.automatic)) return;
        const auto automatic = getControl(fd, mode.automatic);
        if (!automatic) return;  // the camera has no such mode
        saved_[mode.automatic] = *automatic;
        if (auto value = getControl(fd, mode.value)) saved_[mode.value] = *value;
    }

    bool switchTo(int fd, const ModeControl& mode, int value) {
        remember(fd, mode);
        if (!saved_.count(mode.automatic)) return false;
        return setControl(fd, mode.automatic, value);
    }

    // Switches a mode to manual and keeps what the automatic mode had reached: the value is
    // read before the switch and written again after it (a camera may otherwise jump to its
    // last manual value).
    bool lockMode(int fd, const ModeControl& mode) {
        const auto reached = getControl(fd, mode.value);
        if (!switchTo(fd, mode, mode.manual)) return false;
        if (reached) setControl(fd, mode.value, *reached);
        return true;
    }

    // Gives the changed controls their earlier values: a manual mode with its value, or the
    // automatic mode (which then chooses the value itself).
    void restoreControls() {
        {
            std::lock_guard lock(mutex_);
            if (saved_.empty()) return;
        }
        withDevice([&](int fd) {
            for (const ModeControl& mode : {kExposure, kWhiteBalance, kFocus}) {
                const auto automatic = saved_.find(mode.automatic);
                if (automatic == saved_.end()) continue;
                setControl(fd, mode.automatic, automatic->second);
                const auto value = saved_.find(mode.value);
                if (automatic->second == mode.manual && value != saved_.end())
                    setControl(fd, mode.value, value->second);
            }
            saved_.clear();
        });
    }

    Status configure(Stream& stream) {
        V4L2Device& device = *device_;
        const int fd = stream.fd;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctlRetrying(device, fd, VIDIOC_G_FMT, &format) != 0)
            return fail(v4l2SystemError("cannot read the format"));
        if (width_ > 0 && height_ > 0) {
            format.fmt.pix.width = static_cast<uint32_t>(width_);
            format.fmt.pix.height = static_cast<uint32_t>(height_);
        }
        bool accepted = false;
        for (uint32_t pixelFormat : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}) {
            format.fmt.pix.pixelformat = pixelFormat;
            format.fmt.pix.field = V4L2_FIELD_NONE;
            if (ioctlRetrying(device, fd, VIDIOC_S_FMT, &format) == 0 &&
                format.fmt.pix.pixelformat == pixelFormat) {
                accepted = true;
                break;
            }
        }
        if (!accepted)
            return fail(Error("v4l2", EINVAL, path_ + " offers neither Motion-JPEG nor YUYV"));
        stream.pixelFormat = format.fmt.pix.pixelformat;
        stream.width = static_cast<int>(format.fmt.pix.width);
        stream.height = static_cast<int>(format.fmt.pix.height);
        stream.bytesPerLine = format.fmt.pix.bytesperline;
        if (framesPerSecond_ > 0) askForFrameRate(device, fd, framesPerSecond_);

        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetrying(device, fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
            return fail(v4l2SystemError("cannot get capture buffers"));
        }
        stream.buffers.assign(request.count, {});
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (ioctlRetrying(device, fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return fail(v4l2SystemError("cannot query a buffer"));
            stream.buffers[i].length = buffer.length;
            stream.buffers[i].start =
                device.mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (stream.buffers[i].start == MAP_FAILED)
                return fail(v4l2SystemError("cannot map a buffer"));
            if (ioctlRetrying(device, fd, VIDIOC_QBUF, &buffer) != 0)
                return fail(v4l2SystemError("cannot queue a buffer"));
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctlRetrying(device, fd, VIDIOC_STREAMON, &type) != 0)
            return fail(v4l2SystemError("cannot start streaming"));
        return {};
    }

    const std::shared_ptr<V4L2Device> device_;
    const std::string path_;
    const int width_;
    const int height_;
    const int framesPerSecond_;
    mutable std::mutex mutex_;
    std::shared_ptr<Stream> stream_;
    std::thread thread_;
    EndSink endSink_;
    // The values of the controls the source changed, from before its first change.
    std::map<uint32_t, int> saved_;
};

}  // namespace

Result<std::shared_ptr<FrameSource>> makeV4L2Source(const std::string& devicePath, int width,
                                                    int height, std::shared_ptr<V4L2Device> device,
                                                    int framesPerSecond) {
    const int fd = device->open(devicePath, O_RDWR | O_NONBLOCK);
    if (fd < 0) return fail(v4l2SystemError("cannot open " + devicePath));
    const bool streaming = isStreamingCaptureNode(*device, fd);
    device->close(fd);
    if (!streaming) {
        return fail(Error("v4l2", ENODEV, devicePath + " is not a streaming video-capture device"));
    }
    return std::shared_ptr<FrameSource>(std::make_shared<V4L2Source>(
        std::move(device), devicePath, width, height, framesPerSecond));
}

}  // namespace platform::capture
