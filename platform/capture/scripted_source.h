#pragma once
// ScriptedSource: a camera whose frames come from code (tests, demos). The script decides
// what a real camera would: whether configuration locks, which modes exist, flash; frames
// are pushed one by one with their depth, calibration, drops and times.

#include <array>
#include <mutex>

#include "platform/capture/frame_source.h"

namespace platform::capture {

class ScriptedSource : public FrameSource {
  public:
    struct Script {
        bool lockFails = false;
        bool supportsContinuousModes = true;
        bool hasFlash = false;
    };

    ScriptedSource() = default;
    explicit ScriptedSource(Script script) : script_(script) {}

    Status start(FrameSink sink) override;
    void stop() override;
    Status lockForConfiguration() override;
    bool supportsWhiteBalanceMode(WhiteBalanceMode mode) const override;
    bool supportsExposureMode(ExposureMode mode) const override;
    bool supportsFocusMode(FocusMode mode) const override;
    AppliedSettings apply(const DeviceSettings& settings) override;
    bool hasFlash() const override { return script_.hasFlash; }

    // Hands the frame to the running session on the calling thread; false when stopped. The
    // sink may stop the source, or let it go.
    bool push(Frame frame);
    bool isRunning() const;
    int startCount() const;
    DeviceSettings lastAppliedSettings() const;

    // A landscape-or-portrait BGRA frame of one colour with its top-left pixel marked.
    static image::PixelBufferPtr solidFrame(int width, int height, std::array<uint8_t, 4> bgra,
                                            std::array<uint8_t, 4> cornerBgra);
    // A depth map of one distance in metres, half floats.
    static image::PixelBufferPtr flatDepth(int width, int height, float metres);

  private:
    Script script_;
    mutable std::mutex mutex_;  // guards the fields below; never held while the sink runs
    FrameSink sink_;
    bool running_ = false;
    int startCount_ = 0;
    DeviceSettings applied_;
};

}  // namespace platform::capture
