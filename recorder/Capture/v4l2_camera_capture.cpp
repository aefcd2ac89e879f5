/*
 * Opens the V4L2 node of one side and picks the widest Motion-JPEG or YUYV size it lists. Each
 * frame is then turned and mirrored into BGRA and checked against the colour calibration, and it
 * is either delivered with its scaled intrinsics and a motion-clock timestamp or only drawn. The
 * reading thread and the host's thread share the blocker, delegate, frame size, encoded parameters
 * and stored modes, always under `mutex_`. Only `make` builds an instance, inside a `shared_ptr`,
 * so `startCapture` can hand the source weak pointers to it.
 */
#include "recorder/Capture/v4l2_camera_capture.h"

#include <fcntl.h>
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
using capture::ioctlRetrying;

namespace {

// What the camera is asked for; a camera that cannot keep it keeps its own rate.
constexpr int kFramesPerSecond = 30;

// Seconds on CLOCK_MONOTONIC as a double: tv_sec 12 and tv_nsec 500000000 give 12.5.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Why frames of that size cannot carry the calibration's intrinsics; none when they can.
std::optional<std::string> calibrationProblem(const ColourCalibration& calibration,
                                              const std::filesystem::path& file, int width,
                                              int height) {
    // An empty `file` (the check made while handling frames) names the calibration generically
    // instead of a path.
    if (calibration.fits(width, height)) return std::nullopt;
    return (file.empty() ? std::string("the calibration") : file.string()) +
           " is for pictures of " + std::to_string(calibration.width) + " × " +
           std::to_string(calibration.height) + ", the camera delivers " + std::to_string(width) +
           " × " + std::to_string(height) +
           ": another aspect, so its intrinsics cannot be scaled to them";
}

}  // namespace

// Lists formats by rising index until VIDIOC_ENUM_FMT fails, which is how the end of the list
// shows.
std::vector<CaptureFormat> V4L2CameraCapture::enumerateFormats(capture::V4L2Device& device,
                                                               int fd) {
    std::vector<CaptureFormat> formats;
    for (uint32_t index = 0;; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctlRetrying(device, fd, VIDIOC_ENUM_FMT, &description) != 0) break;
        // Only what the source can turn into BGRA.
        if (description.pixelformat != V4L2_PIX_FMT_MJPEG &&
            description.pixelformat != V4L2_PIX_FMT_YUYV)
            continue;
        // Sizes are listed per pixel format the same way: by index until the ioctl fails.
        for (uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = description.pixelformat;
            if (ioctlRetrying(device, fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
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
                // A stepwise or continuous range is described entirely at index 0, so asking for
                // index 1 is not needed.
                break;
            }
        }
    }
    return formats;
}

// The node is opened only to probe it and is closed again before `makeV4L2Source` opens it for
// streaming.
platform::Result<std::shared_ptr<V4L2CameraCapture>> V4L2CameraCapture::make(
    CameraSide side, const CaptureSettings& settings, std::shared_ptr<PreviewRenderer> renderer,
    std::shared_ptr<capture::V4L2Device> device) {
    const auto node = findCaptureDevice(side, /*withDepth=*/false, settings);
    if (!node) return platform::fail("no camera on that side");
    const int fd = device->open(node->string(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return platform::fail(capture::v4l2SystemError("cannot open " + node->string()));
    }
    const bool streaming = capture::isStreamingCaptureNode(*device, fd);
    std::vector<CaptureFormat> formats;
    if (streaming) formats = enumerateFormats(*device, fd);
    // Closed before the streaming check fails, so the descriptor is released on both paths.
    device->close(fd);
    if (!streaming)
        return platform::fail(node->string() + " is not a streaming video-capture device");
    // No usable format, for example a device offering only other pixel formats, leaves `formats`
    // empty and `widest` empty.
    const auto widest = widestFormat(formats);
    if (!widest) return platform::fail(node->string() + " offers neither Motion-JPEG nor YUYV");
    const CaptureFormat format = formats[*widest];
    // `{:.4s}` prints the four bytes of the fourcc pixel format as text, such as YUYV.
    spdlog::info("recorder: selected format: {}×{} {:.4s}", format.width, format.height,
                 reinterpret_cast<const char*>(&format.pixelFormat));

    // The delivered pictures: the camera's own, or turned a quarter turn.
    const bool sideways = settings.sensorMountedSideways;
    // Sideways swaps the sizes: a 1920 × 1080 format is delivered as 1080 × 1920, and the
    // calibration is checked against that.
    const int deliveredWidth = sideways ? format.height : format.width;
    const int deliveredHeight = sideways ? format.width : format.height;
    std::optional<ColourCalibration> calibration;
    std::optional<std::string> blocker;
    // The calibration is kept only when it fits. Otherwise `blocker` holds the reason, frames are
    // drawn but not delivered, and creation still succeeds.
    if (settings.calibrationFile.empty()) {
        blocker =
            "the camera has no calibration file (calibrationFile of the capture settings): its "
            "intrinsics are unknown";
    } else if (auto read = readColourCalibration(settings.calibrationFile); !read) {
        blocker = read.error().message;
    } else {
        blocker =
            calibrationProblem(*read, settings.calibrationFile, deliveredWidth, deliveredHeight);
        if (!blocker) calibration = *read;
    }
    // The source is asked for the camera's own unrotated size; turning happens per frame in
    // `oriented`.
    auto source = capture::makeV4L2Source(node->string(), format.width, format.height,
                                          std::move(device), kFramesPerSecond);
    if (!source) return platform::fail(source.error());
    // The constructor is private, so every instance is owned by a `shared_ptr`, which
    // `weak_from_this` in `startCapture` needs.
    return std::shared_ptr<V4L2CameraCapture>(
        new V4L2CameraCapture(side, format, sideways, std::move(calibration), std::move(blocker),
                              *source, std::move(renderer)));
}

V4L2CameraCapture::V4L2CameraCapture(CameraSide side, CaptureFormat format, bool sideways,
                                     std::optional<ColourCalibration> calibration,
                                     std::optional<std::string> blocker,
                                     std::shared_ptr<capture::FrameSource> source,
                                     std::shared_ptr<PreviewRenderer> renderer)
    : side_(side),
      format_(std::move(format)),
      sideways_(sideways),
      calibration_(std::move(calibration)),
      source_(std::move(source)),
      renderer_(std::move(renderer)),
      blocker_(std::move(blocker)) {}

// Stops the reading thread before the members its callbacks use are destroyed.
V4L2CameraCapture::~V4L2CameraCapture() {
    source_->stop();
}

void V4L2CameraCapture::startCapture() {
    std::weak_ptr<V4L2CameraCapture> weak = weak_from_this();
    // The callbacks hold only a weak pointer, so the source never keeps this object alive; once it
    // is gone, frames and losses are ignored. The end sink is set before starting so a loss during
    // start is heard.
    source_->setEndSink([weak](const platform::Error& why) {
        if (auto self = weak.lock()) self->lost(why);
    });
    auto started = source_->start([weak](capture::Frame frame) {
        if (auto self = weak.lock()) self->handle(std::move(frame));
    });
    // A failed start is only logged; the caller gets no error.
    if (!started) spdlog::warn("recorder: the camera does not start: {}", started.error().message);
}

void V4L2CameraCapture::stopCapture() {
    // Returns once the reading thread has ended; inside a delivery it lets the thread go. The
    // camera's controls get their earlier values back.
    source_->stop();
}

PixelBuffer V4L2CameraCapture::oriented(const uint8_t* pixels, size_t bytesPerRow, int width,
                                        int height, bool sideways, bool mirrored) {
    const int outWidth = sideways ? height : width;
    auto result = PixelBuffer::create(outWidth, sideways ? width : height, PixelFormat::bgra32);
    // A failed allocation is returned as is; `handle` tests it and skips the frame.
    if (!result) return result;
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by `bytesPerRow`, not 4 × width, so padded source rows are read
        // correctly.
        const uint8_t* row = pixels + bytesPerRow * y;
        for (int x = 0; x < width; ++x) {
            // Turning clockwise: the source row y becomes the column height − 1 − y.
            int column = sideways ? height - 1 - y : x;
            const int line = sideways ? x : y;
            // Mirroring is applied after the turn, so it always exchanges left and right of the
            // delivered picture.
            if (mirrored) column = outWidth - 1 - column;
            std::memcpy(result.baseAddress() + result.bytesPerRow() * line + 4 * column,
                        row + 4 * x, 4);
        }
    }
    return result;
}

void V4L2CameraCapture::handle(capture::Frame frame) {
    // Dropped or undecoded frames are skipped entirely, not even drawn.
    if (frame.videoDropped || !frame.image) return;
    const auto& image = *frame.image;
    // The front camera is mirrored, the back camera is not.
    const PixelBuffer rgb = oriented(image.baseAddress(), image.bytesPerRow(), image.width(),
                                     image.height(), sideways_, side_ == CameraSide::front);
    if (!rgb) return;
    // A frame needs its intrinsics: without them it is only drawn.
    std::optional<std::string> blocked;
    {
        // The calibration is rechecked against each frame's real size until a mismatch is found;
        // once set, `blocker_` is never cleared. `warnedBlocked_` keeps the warning to one log
        // line.
        std::lock_guard lock(mutex_);
        // The driver may deliver another size than the one asked for.
        if (!blocker_ && calibration_)
            blocker_ = calibrationProblem(*calibration_, {}, rgb.width(), rgb.height());
        blocked = blocker_;
        if (blocked && !warnedBlocked_) {
            spdlog::warn("recorder: the camera's frames are drawn but not delivered: {}", *blocked);
            warnedBlocked_ = true;
        }
    }
    // Blocked frames still reach the preview so the user sees the camera.
    if (blocked || !calibration_) {
        if (renderer_) renderer_->display(rgb);
        return;
    }
    // Intrinsics are scaled from the calibration's size to the delivered size, so they follow
    // whatever the driver actually sent.
    const Matrix3x3 intrinsic = calibration_->scaledTo(rgb.width(), rgb.height());
    // Falls back to the current monotonic time when the driver gave no valid presentation time.
    const double captured =
        frame.presentationTime.isValid() ? frame.presentationTime.seconds() : monotonicSeconds();
    // The capture time is moved onto the motion sensors' clock, using a reading of both clocks
    // taken now.
    const double timestamp = motionTimestamp(captured, monotonicSeconds(), motionClockSeconds());

    std::shared_ptr<CameraDataCapturerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        // The size and encoded parameters are fixed by the first delivered frame and not
        // recomputed afterwards.
        if (!cameraParameters_) {
            rgbSize_ =
                FrameSize{static_cast<double>(rgb.width()), static_cast<double>(rgb.height())};
            cameraParameters_ = colourOnlyParameters(intrinsic, side_ == CameraSide::front,
                                                     rgb.width(), rgb.height())
                                    .encode();
        }
        // The delegate is fetched under the lock but called after it is released. The delegate may
        // then call back into this object, such as `stopCapture` or a getter, without deadlocking
        // on `mutex_`.
        delegate = delegate_.lock();
    }
    // An empty PixelBuffer stands in for depth, since this camera delivers none.
    if (delegate)
        delegate->didCapture(rgb, PixelBuffer(), AttachmentsMaker::make(timestamp, intrinsic));
    if (renderer_) renderer_->display(rgb);
}

// Runs on the source's end sink; as with frames, the delegate is called outside the lock.
void V4L2CameraCapture::lost(const platform::Error& why) {
    spdlog::warn("recorder: the camera is gone: {}", why.message);
    std::shared_ptr<CameraDataCapturerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate) delegate->didLoseCamera(*this, why.message);
}

// The camera must be locked for configuration before `apply`; when locking fails, nothing is asked
// of it.
void V4L2CameraCapture::apply(const capture::DeviceSettings& wanted, const char* what) {
    if (auto locked = source_->lockForConfiguration(); !locked) {
        spdlog::warn("recorder: the camera cannot be configured: {}", locked.error().message);
        return;
    }
    const capture::AppliedSettings applied = source_->apply(wanted);
    // Warns only when none of exposure, white balance or focus was taken, whichever one was asked
    // for.
    if (!applied.exposureMode && !applied.whiteBalanceMode && !applied.focusMode)
        spdlog::warn("recorder: the camera did not take the {}", what);
}

// Getters return copies taken under the lock, since the reading thread writes these fields.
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
        // The mode is stored before support is checked, so the getter reports the requested mode
        // even when the camera could not take it.
        exposureMode_ = mode;
    }
    // Custom exposure (a time and an ISO) has no counterpart here: not supported.
    std::optional<capture::ExposureMode> wanted;
    if (mode->kind == CameraExposureMode::Kind::automatic)
        wanted = capture::ExposureMode::continuousAutoExposure;
    else if (mode->kind == CameraExposureMode::Kind::locked)
        wanted = capture::ExposureMode::locked;
    // Custom exposure leaves `wanted` empty and ends here, like a mode the camera lacks.
    if (!wanted || !source_->supportsExposureMode(*wanted)) {
        spdlog::debug("recorder: the camera's exposure mode is not supported");
        return;
    }
    capture::DeviceSettings settings;
    settings.exposureMode = wanted;
    apply(settings, "exposure mode");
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
    // Any white balance mode other than automatic maps to locked.
    const auto wanted = *mode == CameraWhiteBalanceMode::automatic
                            ? capture::WhiteBalanceMode::continuousAutoWhiteBalance
                            : capture::WhiteBalanceMode::locked;
    if (!source_->supportsWhiteBalanceMode(wanted)) {
        spdlog::debug("recorder: the camera's white balance mode is not supported");
        return;
    }
    capture::DeviceSettings settings;
    settings.whiteBalanceMode = wanted;
    apply(settings, "white balance mode");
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
    // Any focus mode other than automatic maps to locked.
    const auto wanted = *mode == CameraFocusMode::automatic
                            ? capture::FocusMode::continuousAutoFocus
                            : capture::FocusMode::locked;
    if (!source_->supportsFocusMode(wanted)) {
        spdlog::debug("recorder: the camera's focus mode is not supported");
        return;
    }
    capture::DeviceSettings settings;
    settings.focusMode = wanted;
    apply(settings, "focus mode");
}
// Held weakly, so this capture never keeps its delegate alive; a delegate that has gone simply
// receives nothing.
void V4L2CameraCapture::setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}
// Can change from none to a reason after capture starts, when the first frames come at a size
// whose aspect the calibration does not fit.
std::optional<std::string> V4L2CameraCapture::recordingBlocker() const {
    std::lock_guard lock(mutex_);
    return blocker_;
}

}  // namespace qv7
