#pragma once
// What a host tells the recorder before using it. On a phone the library finds these itself;
// on Linux the host decides them.
//
//   qv7::RecorderHost host;
//   host.documentsFolder = "/home/me/.local/share/myapp";
//   host.version = "2.1"; host.build = "314"; host.bundleIdentifier = "org.example.scanner";
//   qv7::setUp(host);
//
// Call it once, before making recordings, on any thread; later calls replace the values for
// what is made afterwards.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "qv7/export.h"

namespace qv7 {

// How the scan service reaches the partner scan service.
struct ScanServiceSettings {
    // The base address of every partner request: an https origin without a trailing slash.
    // A delegate's endpoint replaces it.
    std::string serverURL = "https://api.qubo-avatars.example";
    // A request fails once nothing has been sent or received for this long; a partner request
    // that fails this way is sent again, up to three more times.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    // Plain http to a loopback host (a local stand-in); otherwise addresses must be https.
    bool allowInsecureLoopback = false;
};

// Which cameras back the recorder's camera types. A phone has them built in; here the host
// names them: V4L2 device nodes (colour only), capture folders to replay, or a synthetic scene.
struct CaptureSettings {
    enum class Source {
        // rgbBack and rgbFront from V4L2 device nodes; no depth, no scene depth.
        v4l2,
        // Each camera type plays the capture folder named after it below replayFolder
        // ("lidar", "trueDepth", "rgbBack", "rgbFront"); a type without a folder is not
        // offered (trueDepth and lidar) or cannot be set up (the colour types).
        replay,
        // Every camera type renders a sphere before a plane through a known pinhole model.
        synthetic,
    };
    // The camera authorisation of replay and synthetic sources; V4L2 sources answer from the
    // access rights of their device node (closed to this user: restricted).
    enum class Authorization { notDetermined, restricted, denied, authorized };

    Source source = Source::v4l2;

    // V4L2: the device nodes of the rear and the front camera.
    std::filesystem::path backDevice = "/dev/video0";
    std::filesystem::path frontDevice = "/dev/video0";
    // V4L2: how the cameras' sensors are mounted. Upright (false), as in a desktop or laptop
    // webcam: frames are delivered as the camera takes them. Sideways (true), a phone-style
    // module turned a quarter turn: frames are turned a quarter turn clockwise first.
    bool sensorMountedSideways = false;
    // V4L2: the cameras' calibration, a JSON file {"width": W, "height": H, "intrinsic":
    // [nine numbers, column by column]} for the delivered pictures (after any turn) at W × H;
    // scaled to the size the camera delivers, which must have the same aspect. Without a
    // usable calibration the preview runs but nothing can be recorded: a frame needs its
    // intrinsics. prepareForRecord then completes with cameraSetupError and the log says why.
    std::filesystem::path calibrationFile;

    // Replay: the folder of capture folders.
    std::filesystem::path replayFolder;

    // Replay and synthetic: frames come at their own pace (false: one after another at once,
    // for tools), and how many frames a start delivers (none: until stopped; synthetic only).
    bool realTime = true;
    std::optional<int> frameLimit;

    // Replay and synthetic: the camera authorisation, and the user's answer when asked.
    Authorization authorization = Authorization::authorized;
    bool grantsAccess = true;

    // The device model; empty: this machine's (its kernel machine name).
    std::string deviceModel;
};

struct RecorderHost {
    // The folder that stands for the host's Documents: recordings go to "QV7_Scans", their
    // archives to "QV7_Archives", the index to "QV7Cache" below it. Empty: the library's own
    // data folder, $XDG_DATA_HOME/qv7recorder (~/.local/share/qv7recorder without it).
    std::filesystem::path documentsFolder;
    // The host application's short version, build number and identifier, written to every
    // sequence's "version.json".
    std::string version;
    std::string build;
    std::string bundleIdentifier;
    // Read once, when QV7ScanService::shared() is first used.
    ScanServiceSettings scanService;
    // Read by every ScanRecorder when it is made.
    CaptureSettings capture;
};

QV7_EXPORT void setUp(const RecorderHost& host);

}  // namespace qv7
