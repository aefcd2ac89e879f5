#include "platform/system/device.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::system {

namespace {

bool looksLikeUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// A warning about the config folder, on standard error as those about the other config
// files (this layer has no log of its own).
void warn(const std::string& message) {
    std::fprintf(stderr, "korvane: warning: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

std::string makeUUIDString() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    unsigned char bytes[16];
    for (auto& byte : bytes) byte = static_cast<unsigned char>(engine());
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // variant 1
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

Device& Device::current() {
    static auto* device = new Device();
    return *device;
}

std::string Device::machineIdentifier() const {
    utsname name{};
    if (uname(&name) != 0) return "";
    return name.machine;
}

std::optional<std::string> Device::identifierForVendor() {
    std::lock_guard lock(mutex_);
    if (unavailable_) return std::nullopt;
    auto file = storage::AppFolders::current().config / "vendor-identifier";
    // Anything may stand under the name: only a small regular file is read.
    auto stored = storage::readRegularFile(file, 4096);
    if (stored && looksLikeUUID(*stored)) return *stored;
    if (stored || stored.error().code != ENOENT) {
        // Not this installation's identifier: whatever it is, it is kept aside, never read
        // again nor overwritten, and a new identifier takes the name.
        const std::string cause = stored ? "it holds no identifier" : stored.error().message;
        auto aside = file;
        aside += ".corrupt";
        const std::string keptAs = storage::moveReplacing(file, aside)
                                       ? " It is kept as " + aside.string() + "."
                                       : std::string();
        warn("Ignoring " + file.string() + ": " + cause + "." + keptAs +
             " A new device identifier replaces it.");
    }
    std::string made = makeUUIDString();
    auto kept = storage::createFolders(file.parent_path());
    if (kept) kept = storage::writeAtomically(file, made);
    if (!kept) {
        warn("Cannot keep the device identifier in " + file.string() + ": " +
             kept.error().describe() + ". The app goes on without one.");
        return std::nullopt;
    }
    return made;
}

void Device::setIdentifierForVendorUnavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
}

}  // namespace platform::system
