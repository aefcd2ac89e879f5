#include "recorder/Capture/v4l2_camera_capture.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <time.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

#include "platform/capture/frame_source.h"
#include "platform/capture/v4l2_source.h"
#include "recorder/Capture/camera_parameters.h"
#include "recorder/Preview/preview_renderers.h"
#include "recorder/Sensors/motion_sources.h"

namespace qv7 {

namespace capture = platform::capture;

namespace {

int ioctlRetrying(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Asks for 30 frames a second; drivers that cannot keep their own rate.
void askForThirtyFrames(int fd) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctlRetrying(fd, VIDIOC_G_PARM, &parameters) != 0) return;
    if (!(parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return;
    parameters.parm.capture.timeperframe.numerator = 1;
    parameters.parm.capture.timeperframe.denominator = 30;
    ioctlRetrying(fd, VIDIOC_S_PARM, &parameters);
}

}  // namespace

std::vector<CaptureFormat> V4L2CameraCapture::enumerateFormats(int fd) {
    std::vector<CaptureFormat> formats;
    for (uint32_t index = 0;; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctlRetrying(fd, VIDIOC_ENUM_FMT, &description) != 0) break;
        // Only what the source can turn into BGRA.
        if (description.pixelformat != V4L2_PIX_FMT_MJPEG &&
            description.pixelformat != V4L2_PIX_FMT_YUYV)
            continue;
        for (uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = description.pixelformat;
            if (ioctlRetrying(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                formats.push_back({static_cast<int>(size.discrete.width),
                                   static_cast<int>(size.discrete.height),
                                   description.pixelformat,
                                   {}});
            } else {
                // Stepwise or continuous: the largest size stands for the range.
                formats.push_back({static_cast<int>(size.stepwise.max_width),
                                   static_cast<int>(size.stepwise.max_height),
                                   description.pixelformat,
                                   {}});
                break;
            }
        }
    }
    return formats;
}

platform::Result<std::shared_ptr<V4L2CameraCapture>> V4L2CameraCapture::make(
    CameraSide side, const CaptureSettings& settings, std::shared_ptr<PreviewRenderer> renderer) {
    const auto node = findCaptureDevice(side, /*withDepth=*/false, settings);
    if (!node) return platform::fail("no camera on that side");
    const int fd = v4l2_open(node->c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return platform::fail(platform::Error(
            "v4l2", errno, "cannot open " + node->string() + ": " + std::strerror(errno)));
    }
    v4l2_capability capability{};
    const bool queried = ioctlRetrying(fd, VIDIOC_QUERYCAP, &capability) == 0;
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                              ? capability.device_caps
                              : capability.capabilities;
    std::vector<CaptureFormat> formats;
    if (queried && (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
        formats = enumerateFormats(fd);
        askForThirtyFrames(fd);
    }
    v4l2_close(fd);
    if (!queried || !(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return platform::fail(node->string() + " is not a streaming video-capture device");
    const auto widest = widestFormat(formats);
    if (!widest) return platform::fail(node->string() + " offers neither Motion-JPEG nor YUYV");
    const CaptureFormat format = formats[*widest];
    spdlog::info("recorder: selected format: {}×{} {:.4s}", format.width, format.height,
                 reinterpret_cast<const char*>(&format.pixelFormat));

    std::optional<ColourCalibration> calibration;
    if (!settings.calibrationFile.empty()) {
        auto read = readColourCalibration(settings.calibrationFile);
        if (read) {
            calibration = *read;
        } else {
            spdlog::warn("recorder: {}", read.error().message);
        }
    }
    auto source = capture::makeV4L2Source(node->string(), format.width, format.height);
    if (!source) return platform::fail(source.error());
    return std::shared_ptr<V4L2CameraCapture>(
        new V4L2CameraCapture(side, format, std::move(calibration), *source, std::move(renderer)));
}

V4L2CameraCapture::V4L2CameraCapture(CameraSide side, CaptureFormat format,
                                     std::optional<ColourCalibration> calibration,
                                     std::shared_ptr<capture::FrameSource> source,
                                     std::shared_ptr<PreviewRenderer> renderer)
    : side_(side),
      format_(std::move(format)),
      calibration_(std::move(calibration)),
      source_(std::move(source)),
      renderer_(std::move(renderer)) {}

V4L2CameraCapture::~V4L2CameraCapture() {
    source_->stop();
}

void V4L2CameraCapture::startCapture() {
    std::weak_ptr<V4L2CameraCapture> weak = weak_from_this();
    auto started = source_->start([weak](capture::Frame frame) {
        if (auto self = weak.lock()) self->handle(std::move(frame));
    });
    if (!started) spdlog::warn("recorder: the camera does not start: {}", started.error().message);
}

void V4L2CameraCapture::stopCapture() {
    source_->stop();  // returns once the reading thread has ended
}

PixelBuffer V4L2CameraCapture::upright(const uint8_t* pixels, size_t bytesPerRow, int width,
                                       int height, bool mirrored) {
    auto turned = PixelBuffer::create(height, width, PixelFormat::bgra32);
    if (!turned) return turned;
    // Turning clockwise: the source row y becomes the column height − 1 − y.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + bytesPerRow * y;
        int column = height - 1 - y;
        if (mirrored) column = y;
        for (int x = 0; x < width; ++x) {
            std::memcpy(turned.baseAddress() + turned.bytesPerRow() * x + 4 * column, row + 4 * x,
                        4);
        }
    }
    return turned;
}

void V4L2CameraCapture::handle(capture::Frame frame) {
    if (frame.videoDropped || !frame.image) return;
    // A frame needs its intrinsics; without a calibration none is delivered.
    if (!calibration_) {
        std::lock_guard lock(mutex_);
        if (!warnedNoCalibration_) {
            spdlog::warn("recorder: the camera has no calibration file: no frame is delivered");
            warnedNoCalibration_ = true;
        }
        return;
    }
    const auto& image = *frame.image;
    const PixelBuffer rgb = upright(image.baseAddress(), image.bytesPerRow(), image.width(),
                                    image.height(), side_ == CameraSide::front);
    if (!rgb) return;
    const Matrix3x3 intrinsic = calibration_->scaledTo(rgb.width(), rgb.height());
    const double captured =
        frame.presentationTime.isValid() ? frame.presentationTime.seconds() : monotonicSeconds();
    const double timestamp = motionTimestamp(captured, monotonicSeconds(), motionClockSeconds());

    std::shared_ptr<CameraDataCapturerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (!cameraParameters_) {
            rgbSize_ =
                FrameSize{static_cast<double>(rgb.width()), static_cast<double>(rgb.height())};
            cameraParameters_ = colourOnlyParameters(intrinsic, side_ == CameraSide::front,
                                                     rgb.width(), rgb.height())
                                    .encode();
        }
        delegate = delegate_.lock();
    }
    if (delegate)
        delegate->didCapture(rgb, PixelBuffer(), AttachmentsMaker::make(timestamp, intrinsic));
    if (renderer_) renderer_->display(rgb);
}

void V4L2CameraCapture::applyModes() {
    capture::DeviceSettings wanted;
    {
        std::lock_guard lock(mutex_);
        // Only continuous automatic modes exist on V4L2 cameras; others are skipped.
        if (exposureMode_ && exposureMode_->kind == CameraExposureMode::Kind::automatic &&
            source_->supportsExposureMode(capture::ExposureMode::continuousAutoExposure))
            wanted.exposureMode = capture::ExposureMode::continuousAutoExposure;
        if (whiteBalanceMode_ == CameraWhiteBalanceMode::automatic &&
            source_->supportsWhiteBalanceMode(
                capture::WhiteBalanceMode::continuousAutoWhiteBalance))
            wanted.whiteBalanceMode = capture::WhiteBalanceMode::continuousAutoWhiteBalance;
        if (focusMode_ == CameraFocusMode::automatic &&
            source_->supportsFocusMode(capture::FocusMode::continuousAutoFocus))
            wanted.focusMode = capture::FocusMode::continuousAutoFocus;
    }
    if (auto locked = source_->lockForConfiguration(); !locked) {
        spdlog::warn("recorder: the camera cannot be configured: {}", locked.error().message);
        return;
    }
    source_->apply(wanted);
}

std::optional<FrameSize> V4L2CameraCapture::rgbSize() const {
    std::lock_guard lock(mutex_);
    return rgbSize_;
}
std::optional<std::string> V4L2CameraCapture::cameraParameters() const {
    std::lock_guard lock(mutex_);
    return cameraParameters_;
}
std::optional<CameraExposureMode> V4L2CameraCapture::exposureMode() const {
    std::lock_guard lock(mutex_);
    return exposureMode_;
}
void V4L2CameraCapture::setExposureMode(std::optional<CameraExposureMode> mode) {
    if (!mode) return;
    {
        std::lock_guard lock(mutex_);
        exposureMode_ = mode;
    }
    applyModes();
}
std::optional<CameraWhiteBalanceMode> V4L2CameraCapture::whiteBalanceMode() const {
    std::lock_guard lock(mutex_);
    return whiteBalanceMode_;
}
void V4L2CameraCapture::setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) {
    if (!mode) return;
    {
        std::lock_guard lock(mutex_);
        whiteBalanceMode_ = mode;
    }
    applyModes();
}
std::optional<CameraFocusMode> V4L2CameraCapture::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}
void V4L2CameraCapture::setFocusMode(std::optional<CameraFocusMode> mode) {
    if (!mode) return;
    {
        std::lock_guard lock(mutex_);
        focusMode_ = mode;
    }
    applyModes();
}
void V4L2CameraCapture::setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace qv7
