#pragma once
// RecorderEnvironment: what a ScanRecorder uses of the machine — which cameras there are and
// what they can do, the camera authorisation, the capture sources, the motion and thermal
// sensors, the storers of the sequence store, where a recorder the host let go of ends and
// what the process's exit does to recorders.
// fromSettings builds it from the host's capture settings; tests build their own.
//
// Pure values and functions; the functions may be called on any thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "qv7/preview_view.h"
#include "qv7/setup.h"
#include "qv7/types.h"
#include "recorder/Capture/camera_data_capturer.h"
#include "recorder/ScanStorage/sequence_store.h"
#include "recorder/Sensors/raw_device_logger.h"

namespace qv7 {

struct CameraCapabilities {
    bool faceTracking = false;  // a front camera with depth
    bool sceneDepth = false;    // a rear camera with scene depth
    bool excludedDevice = false;
};

using CameraAuthorization = CaptureSettings::Authorization;

struct RecorderEnvironment {
    std::function<CameraCapabilities()> capabilities;
    // The authorisation for the camera that backs the type.
    std::function<CameraAuthorization(CameraType)> authorization;
    // Asks the user; the answer comes once, on a thread of the environment's choice.
    std::function<void(CameraType, std::function<void(bool granted)>)> requestAccess;
    // The capture source of a camera type, drawing its frames into the view (it may be gone);
    // an error when the camera cannot be set up.
    std::function<platform::Result<std::shared_ptr<CameraDataCapturer>>(CameraType,
                                                                        std::weak_ptr<PreviewView>)>
        makeSource;
    std::function<std::unique_ptr<MotionSource>()> makeMotionSource;
    // The machine's thermal state; none: no thermal records.
    std::function<std::unique_ptr<ThermalSource>()> makeThermalSource;
    RawDeviceLogger::TimerFactory timers;  // none: the logger's own
    QV7SequenceStore::StorerFactory storers = QV7SequenceStore::defaultStorers();
    // From the frames' clock to the files' seconds since 1970; none: this machine's clocks.
    QV7SequenceStore::ClockOffset clockOffset;
    // Where a recorder the host let go of lets go of its store (which waits for the encoders
    // to close) and of the filters it owns, off the thread that let it go; none: on that
    // thread, at once.
    std::function<void(std::function<void()>)> teardown;
    // Where a preparation that waited for its sequence's folder goes on once another recorder
    // let the folder go: off that recorder's thread (one of its storage queues, or its ending),
    // whose work must not wait for the host's calls; none: on that thread.
    std::function<void(std::function<void()>)> handOver;
    // Keeps the process's exit waiting until the ending of a recorder the host let go of, or
    // a stop in progress, is over (recorder/Core/teardowns.h); none: nothing waits.
    std::function<std::shared_ptr<void>()> holdExit;
    // Marks, while the returned scope lives on the calling thread, that the thread runs held
    // work that calls the host: an exit made there does not wait for it (teardowns.h, Carry).
    std::function<std::shared_ptr<void>()> carryExit;
    // Runs `atExit` on the exiting thread as the process's exit begins, for as long as the
    // returned registration exists; none: nothing runs.
    std::function<std::shared_ptr<void>(std::function<void()> atExit)> watchExit;
    // Whether the process's exit has begun; none: never.
    std::function<bool()> exiting;

    static RecorderEnvironment fromSettings(const CaptureSettings& settings);
};

// The capture folder or device node that backs a camera type (V4L2: the node of its side).
std::filesystem::path cameraNode(const CaptureSettings& settings, CameraType type);

}  // namespace qv7
