/*
 * Implements a frame source driven by code. start and stop only change state under the mutex, push
 * hands a frame to the sink on the caller's thread, and configuration answers come from the
 * Script. Applied settings and the number of starts are recorded so callers can inspect them
 * afterwards.
 */
#include "platform/capture/scripted_source.h"

#include "platform/capture/depth_conversion.h"

namespace platform::capture {

Status ScriptedSource::start(FrameSink sink) {
    std::lock_guard lock(mutex_);
    // A second start replaces the sink and still counts, so startCount tells how many times the
    // source was started.
    sink_ = std::move(sink);
    running_ = true;
    ++startCount_;
    return {};
}

void ScriptedSource::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    sink_ = nullptr;
}

Status ScriptedSource::lockForConfiguration() {
    // The outcome depends on the script alone and changes no state, so every lock fails while
    // lockFails is set.
    if (script_.lockFails)
        return fail(Error("capture", -11852, "The device is in use by another client"));
    return {};
}

bool ScriptedSource::supportsWhiteBalanceMode(WhiteBalanceMode mode) const {
    // Without continuous modes, only the locked mode is reported as supported.
    return script_.supportsContinuousModes || mode == WhiteBalanceMode::locked;
}
bool ScriptedSource::supportsExposureMode(ExposureMode mode) const {
    return script_.supportsContinuousModes || mode == ExposureMode::locked;
}
bool ScriptedSource::supportsFocusMode(FocusMode mode) const {
    return script_.supportsContinuousModes || mode == FocusMode::locked;
}

AppliedSettings ScriptedSource::apply(const DeviceSettings& settings) {
    std::lock_guard lock(mutex_);
    applied_ = settings;
    // Each setting that was requested is reported as carried out, and each unset one as not.
    return {settings.whiteBalanceMode.has_value(), settings.exposureMode.has_value(),
            settings.focusMode.has_value(), settings.activeMaxExposureDuration.has_value()};
}

bool ScriptedSource::push(Frame frame) {
    FrameSink sink;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        // The sink is copied and the mutex released before the call, so the sink may stop this
        // source without deadlocking on the mutex.
        sink = sink_;
    }
    if (sink) sink(std::move(frame));
    return true;
}

bool ScriptedSource::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int ScriptedSource::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

DeviceSettings ScriptedSource::lastAppliedSettings() const {
    std::lock_guard lock(mutex_);
    return applied_;
}

image::PixelBufferPtr ScriptedSource::solidFrame(int width, int height, std::array<uint8_t, 4> bgra,
                                                 std::array<uint8_t, 4> cornerBgra) {
    auto buffer = image::PixelBuffer::create(width, height, image::PixelFormat::bgra32);
    if (!buffer) return nullptr;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) std::copy(bgra.begin(), bgra.end(), row + x * 4);
    }
    // The corner is written after the fill, so only the top-left pixel differs, and rotation or
    // mirroring moves it to another corner.
    std::copy(cornerBgra.begin(), cornerBgra.end(), buffer->baseAddress());
    return buffer;
}

image::PixelBufferPtr ScriptedSource::flatDepth(int width, int height, float metres) {
    auto single = image::PixelBuffer::create(width, height, image::PixelFormat::depthFloat32);
    if (!single) return nullptr;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(single->baseAddress() + y * single->bytesPerRow());
        for (int x = 0; x < width; ++x) row[x] = metres;
    }
    // The map is filled as 32-bit floats and then converted to half floats; the result is null if
    // that conversion fails.
    return convertDepth(*single, image::PixelFormat::depthFloat16);
}

}  // namespace platform::capture
