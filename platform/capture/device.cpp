/*
 * Parses device profiles from JSON, wraps each in a CaptureDevice over a FrameSource, and keeps
 * the devices in a process-wide registry. A CaptureDevice stages settings under its own mutex and
 * hands them to the source only in unlockForConfiguration, keeping the source's report of what it
 * applied separately. loadProfiles parses each profile, skips ids already registered, builds a
 * V4L2 or video-file source, and collects errors rather than stopping. discoverDevices filters the
 * registry by type and position.
 */
#include "platform/capture/device.h"

#include <algorithm>
#include <filesystem>

#include "platform/capture/v4l2_source.h"
#include "platform/capture/video_file_source.h"

namespace platform::capture {

namespace {

// Matrices are read columns first, json[c][r] into columns[c][r]. The first wrong shape or
// non-number ends the parse with an error, and the half-filled matrix is dropped.
Result<Matrix3x3f> matrix3x3FromJson(const nlohmann::json& json) {
    Matrix3x3f matrix;
    if (!json.is_array() || json.size() != 3)
        return fail("a 3x3 matrix is three columns of three numbers");
    for (size_t c = 0; c < 3; ++c) {
        if (!json[c].is_array() || json[c].size() != 3)
            return fail("a 3x3 matrix is three columns of three numbers");
        for (size_t r = 0; r < 3; ++r) {
            if (!json[c][r].is_number()) return fail("a matrix holds numbers");
            // get<float> narrows any JSON number, integers included.
            matrix.columns[c][r] = json[c][r].get<float>();
        }
    }
    return matrix;
}

Result<Matrix4x3f> matrix4x3FromJson(const nlohmann::json& json) {
    Matrix4x3f matrix;
    if (!json.is_array() || json.size() != 4)
        return fail("a 4x3 matrix is four columns of three numbers");
    for (size_t c = 0; c < 4; ++c) {
        if (!json[c].is_array() || json[c].size() != 3)
            return fail("a 4x3 matrix is four columns of three numbers");
        for (size_t r = 0; r < 3; ++r) {
            if (!json[c][r].is_number()) return fail("a matrix holds numbers");
            matrix.columns[c][r] = json[c][r].get<float>();
        }
    }
    return matrix;
}

// Each number is stored as the four bytes of a native float, so [1.0, 2.0] gives eight bytes. A
// non-array or any non-number gives nullopt, which leaves the table absent without failing the
// profile; an empty array gives an empty table.
std::optional<std::vector<uint8_t>> floatTable(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (const auto& value : json) {
        if (!value.is_number()) return std::nullopt;
        const float number = value.get<float>();
        const auto* raw = reinterpret_cast<const uint8_t*>(&number);
        bytes.insert(bytes.end(), raw, raw + sizeof number);
    }
    return bytes;
}

Result<CameraCalibrationData> calibrationFromJson(const nlohmann::json& json) {
    CameraCalibrationData calibration;
    // A missing key reads as JSON null, which fails the matrix shape check, so both matrices are
    // required.
    auto intrinsic = matrix3x3FromJson(json.value("intrinsicMatrix", nlohmann::json()));
    if (!intrinsic) return fail("depth calibration: " + intrinsic.error().message);
    auto extrinsic = matrix4x3FromJson(json.value("extrinsicMatrix", nlohmann::json()));
    if (!extrinsic) return fail("depth calibration: " + extrinsic.error().message);
    const auto dimensions = json.value("referenceDimensions", nlohmann::json());
    const auto centre = json.value("lensDistortionCenter", nlohmann::json());
    // The three remaining required fields are checked together and share one message.
    if (!dimensions.is_array() || dimensions.size() != 2 || !centre.is_array() ||
        centre.size() != 2 || !json.value("pixelSize", nlohmann::json()).is_number()) {
        return fail(
            "depth calibration: pixelSize, referenceDimensions and lensDistortionCenter are "
            "required");
    }
    calibration.intrinsicMatrix = *intrinsic;
    calibration.extrinsicMatrix = *extrinsic;
    calibration.pixelSize = json["pixelSize"].get<float>();
    calibration.intrinsicMatrixReferenceDimensions = {dimensions[0].get<double>(),
                                                      dimensions[1].get<double>()};
    calibration.lensDistortionCenter = {centre[0].get<double>(), centre[1].get<double>()};
    // The lookup tables are optional: an absent key leaves the field at its default, and a
    // malformed one sets it to nullopt.
    if (json.contains("lensDistortionLookupTable")) {
        calibration.lensDistortionLookupTable = floatTable(json["lensDistortionLookupTable"]);
    }
    if (json.contains("inverseLensDistortionLookupTable")) {
        calibration.inverseLensDistortionLookupTable =
            floatTable(json["inverseLensDistortionLookupTable"]);
    }
    return calibration;
}

}  // namespace

Result<DeviceProfile> deviceProfileFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return fail("a device profile is an object");
    DeviceProfile profile;
    profile.uniqueID = json.value("id", "");
    // Only the id is required; a missing name falls back to the id, position to unspecified, and
    // type to builtInWideAngleCamera.
    if (profile.uniqueID.empty()) return fail("a device profile needs an id");
    profile.localizedName = json.value("name", profile.uniqueID);
    auto position = positionFromName(json.value("position", "unspecified"));
    if (!position) return fail("device " + profile.uniqueID + ": unknown position");
    profile.position = *position;
    auto type = deviceTypeFromName(json.value("type", "builtInWideAngleCamera"));
    if (!type) return fail("device " + profile.uniqueID + ": unknown device type");
    profile.deviceType = *type;
    profile.source = json.value("source", "");
    // source has no usable default: an absent key reads as "" and fails here.
    if (profile.source != "v4l2" && profile.source != "videoFile" && profile.source != "scripted") {
        return fail("device " + profile.uniqueID + ": unknown source \"" + profile.source + "\"");
    }
    profile.path = json.value("path", "");
    // path, width and height default to empty and 0 and are not checked here.
    profile.width = json.value("width", 0);
    profile.height = json.value("height", 0);
    if (json.contains("intrinsicMatrix")) {
        auto matrix = matrix3x3FromJson(json["intrinsicMatrix"]);
        if (!matrix) return fail("device " + profile.uniqueID + ": " + matrix.error().message);
        profile.intrinsicMatrix = *matrix;
    }
    if (json.contains("depthCalibration")) {
        auto calibration = calibrationFromJson(json["depthCalibration"]);
        if (!calibration)
            return fail("device " + profile.uniqueID + ": " + calibration.error().message);
        profile.depthCalibration = *calibration;
    }
    return profile;
}

CaptureDevice::CaptureDevice(DeviceProfile profile, std::shared_ptr<FrameSource> source)
    : profile_(std::move(profile)), source_(std::move(source)) {}

// The source is locked first; locked_ is set only when that succeeds, and a failure status is
// returned unchanged.
Status CaptureDevice::lockForConfiguration() {
    auto status = source_->lockForConfiguration();
    if (!status) return status;
    std::lock_guard lock(mutex_);
    locked_ = true;
    // An empty Status is a success.
    return {};
}

// Settings are copied under the mutex and applied after it is released, so apply runs without the
// device's lock. Setters called in the meantime reach the source only at the next unlock, and an
// unlock without a prior lock applies nothing.
void CaptureDevice::unlockForConfiguration() {
    DeviceSettings settings;
    {
        std::lock_guard lock(mutex_);
        if (!locked_) return;
        locked_ = false;
        settings = settings_;
    }
    const AppliedSettings applied = source_->apply(settings);
    std::lock_guard lock(mutex_);
    applied_ = applied;
}

bool CaptureDevice::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const {
    return source_->supportsWhiteBalanceMode(mode);
}
bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const {
    return source_->supportsExposureMode(mode);
}
bool CaptureDevice::isFocusModeSupported(FocusMode mode) const {
    return source_->supportsFocusMode(mode);
}

// Setters only stage a value in settings_; the source sees it at the next unlockForConfiguration.
void CaptureDevice::setWhiteBalanceMode(WhiteBalanceMode mode) {
    std::lock_guard lock(mutex_);
    settings_.whiteBalanceMode = mode;
}
void CaptureDevice::setExposureMode(ExposureMode mode) {
    std::lock_guard lock(mutex_);
    settings_.exposureMode = mode;
}
void CaptureDevice::setFocusMode(FocusMode mode) {
    std::lock_guard lock(mutex_);
    settings_.focusMode = mode;
}
void CaptureDevice::setActiveMaxExposureDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    settings_.activeMaxExposureDuration = duration;
}

DeviceSettings CaptureDevice::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}
AppliedSettings CaptureDevice::appliedSettings() const {
    std::lock_guard lock(mutex_);
    return applied_;
}
bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

// A function-local static, built once on first use.
DeviceRegistry& DeviceRegistry::shared() {
    static DeviceRegistry registry;
    return registry;
}

// A device with the same id is replaced: the old one is erased and the new one appended at the
// end, so ids stay unique. Null is ignored.
void DeviceRegistry::add(CaptureDevicePtr device) {
    if (!device) return;
    std::lock_guard lock(mutex_);
    std::erase_if(devices_,
                  [&](const auto& known) { return known->uniqueID() == device->uniqueID(); });
    devices_.push_back(std::move(device));
}

void DeviceRegistry::remove(const std::string& uniqueID) {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const auto& known) { return known->uniqueID() == uniqueID; });
}

void DeviceRegistry::removeAll() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

// Returns a copy of the shared pointers, so callers iterate without the lock and the devices stay
// alive while they hold them.
std::vector<CaptureDevicePtr> DeviceRegistry::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::vector<Error> DeviceRegistry::loadProfiles(const nlohmann::json& profiles,
                                                std::shared_ptr<FrameClock> videoFileClock) {
    std::vector<Error> errors;
    // Anything other than an array yields no devices and no errors.
    if (!profiles.is_array()) return errors;
    for (const auto& json : profiles) {
        auto profile = deviceProfileFromJson(json);
        if (!profile) {
            errors.push_back(profile.error());
            continue;
        }
        // The registry is read afresh for each profile, so when two profiles in one list share an
        // id, the second is skipped once the first has been added.
        const auto known = devices();
        if (std::any_of(known.begin(), known.end(), [&](const CaptureDevicePtr& device) {
                return device->uniqueID() == profile->uniqueID;
            })) {
            continue;  // already open, maybe in use: never opened a second time
        }
        std::shared_ptr<FrameSource> source;
        if (profile->source == "v4l2") {
            auto made = makeV4L2Source(profile->path, profile->width, profile->height);
            if (!made) {
                errors.push_back(made.error());
                continue;
            }
            source = *made;
        } else if (profile->source == "videoFile") {
            // The given clock is passed on when there is one; otherwise the factory's default
            // overload is used.
            auto made = videoFileClock ? makeVideoFileSource(profile->path, videoFileClock)
                                       : makeVideoFileSource(profile->path);
            if (!made) {
                errors.push_back(made.error());
                continue;
            }
            source = *made;
        } else {
            continue;  // scripted devices are registered by their script
        }
        // A device is registered only once its source was made; a failed source leaves an error
        // and no device.
        add(std::make_shared<CaptureDevice>(std::move(*profile), std::move(source)));
    }
    return errors;
}

std::vector<CaptureDevicePtr> discoverDevices(const std::vector<DeviceType>& deviceTypes,
                                              MediaType mediaType, Position position) {
    std::vector<CaptureDevicePtr> found;
    // Only video has devices, so any other media type finds none.
    if (mediaType != MediaType::video) return found;
    const auto all = DeviceRegistry::shared().devices();
    for (DeviceType type : deviceTypes) {
        for (const auto& device : all) {
            if (device->deviceType() != type) continue;
            // Position unspecified matches every position.
            if (position != Position::unspecified && device->position() != position) continue;
            // Results follow the order of deviceTypes, then registry order. A device has one type,
            // so this check matters when deviceTypes names a type twice: [wide, wide] still lists
            // each wide device once.
            if (std::find(found.begin(), found.end(), device) == found.end())
                found.push_back(device);
        }
    }
    return found;
}

}  // namespace platform::capture
