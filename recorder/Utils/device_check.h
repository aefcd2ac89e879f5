#pragma once
// The one device model that must not offer the front depth camera.

#include <string>

namespace qv7 {

// True when the kernel's machine name is "iPhone12,8". Worked out once per process.
bool isExcludedDeviceModel();
// The test itself, for a given machine name.
bool isExcludedMachine(const std::string& machine);

}  // namespace qv7
