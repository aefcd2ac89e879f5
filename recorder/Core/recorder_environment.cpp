#include "recorder/Core/recorder_environment.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dispatch/queue.h"
#include "recorder/Capture/camera_parameters.h"
#include "recorder/Capture/replay_capture.h"
#include "recorder/Capture/synthetic_capture.h"
#include "recorder/Capture/v4l2_camera_capture.h"
#include "recorder/Core/teardowns.h"
#include "recorder/Preview/preview_renderers.h"
#include "recorder/Sensors/thermal_source.h"
#include "recorder/Utils/device_check.h"

namespace qv7 {

namespace fs = std::filesystem;

namespace {

bool excluded(const CaptureSettings& settings) {
    if (settings.deviceModel.empty()) return isExcludedDeviceModel();
    return isExcludedMachine(settings.deviceModel);
}

// The synthetic camera of each type. Sizes are kept small: the scene is the same at any size.
SyntheticCapture::Options syntheticOptions(const CaptureSettings& settings, CameraType type) {
    SyntheticCapture::Options options;
    options.frameLimit = settings.frameLimit;
    options.pacing.realTime = settings.realTime;
    switch (type) {
        case CameraType::lidar:
            // Landscape, as scene depth comes: 4:2:0 colour and a 256 × 192 depth map.
            options.kind = SyntheticCapture::Kind::sceneDepth;
            options.side = CameraSide::back;
            options.colourWidth = 640;
            options.colourHeight = 480;
            options.depthModel = {200, 200, 128, 96, 256, 192};
            break;
        case CameraType::trueDepth:
            options.kind = SyntheticCapture::Kind::cameraDepth;
            options.side = CameraSide::front;
            options.colourWidth = 480;
            options.colourHeight = 640;
            options.depthModel = {225, 225, 120, 160, 240, 320};
            break;
        case CameraType::rgbBack:
        case CameraType::rgbFront:
            options.kind = SyntheticCapture::Kind::colourOnly;
            options.side = type == CameraType::rgbFront ? CameraSide::front : CameraSide::back;
            options.colourWidth = 480;
            options.colourHeight = 640;
            options.depthModel = {225, 225, 120, 160, 240, 320};
            break;
    }
    return options;
}

std::function<void(CameraType, std::function<void(bool)>)> configuredAnswer(bool grants) {
    // The answer comes later, on another thread, as a system prompt's would.
    return [grants](CameraType, std::function<void(bool)> answer) {
        platform::dispatch::globalQueue()->async([grants, answer] { answer(grants); });
    };
}

// The renderer of a camera type: scene depth brings 4:2:0 images, the cameras BGRA.
std::shared_ptr<PreviewRenderer> rendererFor(CameraType type, std::weak_ptr<PreviewView> view) {
    if (type == CameraType::lidar) return std::make_shared<ARRenderer>(std::move(view));
    return std::make_shared<AVRenderer>(std::move(view));
}

}  // namespace

fs::path cameraNode(const CaptureSettings& settings, CameraType type) {
    switch (settings.source) {
        case CaptureSettings::Source::v4l2:
            return type == CameraType::rgbFront || type == CameraType::trueDepth
                       ? settings.frontDevice
                       : settings.backDevice;
        case CaptureSettings::Source::replay:
            return settings.replayFolder / cameraTypeText(type);
        case CaptureSettings::Source::synthetic:
            return {};
    }
    return {};
}

RecorderEnvironment RecorderEnvironment::fromSettings(const CaptureSettings& settings) {
    RecorderEnvironment environment;
    switch (settings.source) {
        case CaptureSettings::Source::synthetic:
            environment.capabilities = [settings] {
                return CameraCapabilities{true, true, excluded(settings)};
            };
            environment.authorization = [access = settings.authorization](CameraType) {
                return access;
            };
            environment.requestAccess = configuredAnswer(settings.grantsAccess);
            environment.makeSource = [settings](CameraType type, std::weak_ptr<PreviewView> view)
                -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
                auto source = std::make_shared<SyntheticCapture>(syntheticOptions(settings, type));
                source->setRenderer(rendererFor(type, std::move(view)));
                return std::shared_ptr<CameraDataCapturer>(source);
            };
            // The synthetic scene moves with smooth made-up readings, on the frames' clock.
            environment.makeMotionSource = [] { return std::make_unique<SyntheticMotionSource>(); };
            break;
        case CaptureSettings::Source::replay:
            environment.capabilities = [settings] {
                return CameraCapabilities{
                    fs::exists(cameraNode(settings, CameraType::trueDepth) / "capture.json"),
                    fs::exists(cameraNode(settings, CameraType::lidar) / "capture.json"),
                    excluded(settings)};
            };
            environment.authorization = [access = settings.authorization](CameraType) {
                return access;
            };
            environment.requestAccess = configuredAnswer(settings.grantsAccess);
            environment.makeSource = [settings](CameraType type, std::weak_ptr<PreviewView> view)
                -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
                PacedCapturer::Pacing pacing;
                pacing.realTime = settings.realTime;
                auto opened = ReplayCapture::open(cameraNode(settings, type), pacing);
                if (!opened) return platform::fail(opened.error());
                (*opened)->setRenderer(rendererFor(type, std::move(view)));
                return std::shared_ptr<CameraDataCapturer>(*opened);
            };
            environment.makeMotionSource = [] { return defaultMotionSource(); };
            break;
        case CaptureSettings::Source::v4l2:
            environment.capabilities = [settings] {
                return CameraCapabilities{false, false, excluded(settings)};
            };
            // Linux asks no question: the node's access rights answer. A node closed to this
            // user is the administrator's decision, not the user's: restricted. A node that is
            // missing is left to the set-up, which reports it.
            environment.authorization = [settings](CameraType type) {
                const fs::path node = cameraNode(settings, type);
                if (::access(node.c_str(), R_OK | W_OK) == 0 || errno == ENOENT)
                    return CameraAuthorization::authorized;
                return CameraAuthorization::restricted;
            };
            environment.requestAccess = configuredAnswer(true);
            // Colour only: the depth types are never offered, and never set up.
            environment.makeSource = [settings](CameraType type, std::weak_ptr<PreviewView> view)
                -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
                if (type != CameraType::rgbBack && type != CameraType::rgbFront)
                    return platform::fail("V4L2 cameras deliver no depth");
                auto made = V4L2CameraCapture::make(
                    type == CameraType::rgbFront ? CameraSide::front : CameraSide::back, settings,
                    rendererFor(type, std::move(view)));
                if (!made) return platform::fail(made.error());
                return std::shared_ptr<CameraDataCapturer>(*made);
            };
            environment.makeMotionSource = [] { return defaultMotionSource(); };
            break;
    }
    // Whatever the cameras, the machine's own thermal zones tell how hot it runs.
    environment.makeThermalSource = [] { return defaultThermalSource(); };
    // A recorder the host let go of ends on the library's threads, and the process's exit
    // waits for it.
    environment.teardown = [](std::function<void()> work) {
        platform::dispatch::globalQueue()->async(std::move(work));
    };
    environment.handOver = [](std::function<void()> work) {
        platform::dispatch::globalQueue()->async(std::move(work));
    };
    environment.holdExit = [] { return processTeardowns().hold(); };
    environment.carryExit = [] { return processTeardowns().carry(); };
    // The exit ends every recorder still at work: it stops capturing, and a take that was not
    // stopped is thrown away.
    environment.watchExit = [](std::function<void()> atExit) {
        return processTeardowns().watch(std::move(atExit));
    };
    environment.exiting = [] { return processTeardowns().ending(); };
    return environment;
}

}  // namespace qv7
