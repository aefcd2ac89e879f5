#pragma once
// DeviceModel: the named model of the device the app runs on; its raw value is the display
// name the launch sends to analytics as "ios_device". Machine identifiers (uname's
// machine field, for example "iPhone13,2") map onto the models through one fixed table.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class DeviceModel {
    simulator,
    iPod1,
    iPod2,
    iPod3,
    iPod4,
    iPod5,
    iPod6,
    iPod7,
    iPad2,
    iPad3,
    iPad4,
    iPadAir,
    iPadAir2,
    iPadAir3,
    iPadAir4,
    iPad5,
    iPad6,
    iPad7,
    iPad8,
    iPad9,
    iPadMini,
    iPadMini2,
    iPadMini3,
    iPadMini4,
    iPadMini5,
    iPadMini6,
    iPadPro9_7,
    iPadPro10_5,
    iPadPro11,
    iPadPro2_11,
    iPadPro3_11,
    iPadPro12_9,
    iPadPro2_12_9,
    iPadPro3_12_9,
    iPadPro4_12_9,
    iPadPro5_12_9,
    iPhone4,
    iPhone4S,
    iPhone5,
    iPhone5S,
    iPhone5C,
    iPhone6,
    iPhone6Plus,
    iPhone6S,
    iPhone6SPlus,
    iPhoneSE,
    iPhone7,
    iPhone7Plus,
    iPhone8,
    iPhone8Plus,
    iPhoneX,
    iPhoneXS,
    iPhoneXSMax,
    iPhoneXR,
    iPhone11,
    iPhone11Pro,
    iPhone11ProMax,
    iPhoneSE2,
    iPhone12Mini,
    iPhone12,
    iPhone12Pro,
    iPhone12ProMax,
    iPhone13Mini,
    iPhone13,
    iPhone13Pro,
    iPhone13ProMax,
    AppleWatch1,
    AppleWatchS1,
    AppleWatchS2,
    AppleWatchS3,
    AppleWatchS4,
    AppleWatchS5,
    AppleWatchSE,
    AppleWatchS6,
    AppleTV1,
    AppleTV2,
    AppleTV3,
    AppleTV4,
    AppleTV_4K,
    AppleTV2_4K,
    unrecognized
};

// The display name.
std::string_view rawValue(DeviceModel model);
// The model whose display name is `text` exactly, or none.
std::optional<DeviceModel> deviceModelFromRawValue(std::string_view text);
// The model a machine identifier names; `unrecognized` for one not in the table.
DeviceModel deviceModelForIdentifier(std::string_view machineIdentifier);

struct DeviceModelInfo {
    // The model of this device. A simulator's identifier is replaced by the one in
    // SIMULATOR_MODEL_IDENTIFIER when that names a known model.
    static DeviceModel current();
    // uname's machine field.
    static std::string machineIdentifier();
};

}  // namespace korvane
