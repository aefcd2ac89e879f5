#pragma once
// Capture devices, their profiles and their discovery. A profile (from the app's settings
// file) says what the code cannot measure: position, kind, intrinsics and depth calibration.
// Nothing here invents a calibration: a device without one in its profile has none.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/capture/frame_source.h"
#include "platform/capture/types.h"

namespace platform::capture {

class FrameClock;

struct DeviceProfile {
    std::string uniqueID;
    std::string localizedName;
    Position position = Position::unspecified;
    DeviceType deviceType = DeviceType::builtInWideAngleCamera;
    std::string source;  // "v4l2", "videoFile" or "scripted"
    std::string path;    // device node or video file
    int width = 0;       // requested capture size; 0 for the backend's choice
    int height = 0;
    // The colour intrinsics of the delivered (portrait) frame, when known.
    std::optional<Matrix3x3f> intrinsicMatrix;
    // Present exactly when the device delivers depth.
    std::optional<CameraCalibrationData> depthCalibration;
};

// Reads one profile; fails on a missing id, an unknown position, kind or source, or
// malformed matrices.
Result<DeviceProfile> deviceProfileFromJson(const nlohmann::json& json);

class CaptureDevice {
  public:
    CaptureDevice(DeviceProfile profile, std::shared_ptr<FrameSource> source);

    const DeviceProfile& profile() const { return profile_; }
    const std::string& uniqueID() const { return profile_.uniqueID; }
    Position position() const { return profile_.position; }
    DeviceType deviceType() const { return profile_.deviceType; }
    bool hasDepth() const { return profile_.depthCalibration.has_value(); }
    bool hasFlash() const { return source_->hasFlash(); }
    const std::shared_ptr<FrameSource>& source() const { return source_; }

    // Settings are recorded between lock and unlock and handed to the backend on unlock.
    Status lockForConfiguration();
    void unlockForConfiguration();
    bool isWhiteBalanceModeSupported(WhiteBalanceMode mode) const;
    bool isExposureModeSupported(ExposureMode mode) const;
    bool isFocusModeSupported(FocusMode mode) const;
    void setWhiteBalanceMode(WhiteBalanceMode mode);
    void setExposureMode(ExposureMode mode);
    void setFocusMode(FocusMode mode);
    void setActiveMaxExposureDuration(MediaTime duration);

    // What was asked for, and what the backend carried out at the last unlock.
    DeviceSettings settings() const;
    AppliedSettings appliedSettings() const;
    bool isLockedForConfiguration() const;

  private:
    DeviceProfile profile_;
    std::shared_ptr<FrameSource> source_;
    mutable std::mutex mutex_;
    bool locked_ = false;
    DeviceSettings settings_;
    AppliedSettings applied_;
};

using CaptureDevicePtr = std::shared_ptr<CaptureDevice>;

// The devices this process knows: those made from the settings' profiles and those a test
// registers.
class DeviceRegistry {
  public:
    static DeviceRegistry& shared();

    void add(CaptureDevicePtr device);
    void remove(const std::string& uniqueID);
    void removeAll();
    std::vector<CaptureDevicePtr> devices() const;

    // Makes a device for each profile of the list ("capture/devices" in the settings) whose
    // backend exists here: a V4L2 node that opens, a video file that exists. Profiles that do
    // not read are skipped with their error in the result's list. A profile whose device is
    // registered already keeps that device, so loading the list again adds only the devices
    // that were missing before. Video files play in real time, or as `videoFileClock` moves
    // when one is given (tests).
    std::vector<Error> loadProfiles(const nlohmann::json& profiles,
                                    std::shared_ptr<FrameClock> videoFileClock = nullptr);

  private:
    mutable std::mutex mutex_;
    std::vector<CaptureDevicePtr> devices_;
};

// The devices of the given kinds at a position (unspecified matches every position), in the
// order of the kinds asked for, then in registration order.
std::vector<CaptureDevicePtr> discoverDevices(const std::vector<DeviceType>& deviceTypes,
                                              MediaType mediaType, Position position);

}  // namespace platform::capture
