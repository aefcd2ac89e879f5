/*
 * Decides once per process, from the machine field that uname reports, whether this device is the
 * one excluded model.
 */
#include "recorder/Utils/device_check.h"

#include <sys/utsname.h>

#include <cstring>

namespace qv7 {

bool isExcludedMachine(const std::string& machine) {
    return machine == "iPhone12,8";
}

bool isExcludedDeviceModel() {
    static const bool excluded = [] {
        utsname name;
        std::memset(&name, 0, sizeof name);
        if (uname(&name) != 0) return false;
        std::string machine;
        // Skips NUL bytes, so the zero-filled tail of the fixed array adds nothing.
        for (char c : name.machine) {
            if (c != '\0') machine += c;
        }
        return isExcludedMachine(machine);
    }();
    return excluded;
}

}  // namespace qv7
