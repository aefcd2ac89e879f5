#pragma once
// The device the app runs on: its machine identifier (uname's machine field, for example
// "x86_64") and the identifier for this app's vendor, a UUID in upper case made once per
// installation and kept in the config folder (vendor-identifier). Whatever else stands under
// that name (another text, a folder, a pipe, a file that cannot be read) is said on standard
// error as the other config files are, kept aside as vendor-identifier.corrupt and replaced
// by a new identifier; an identifier that cannot be kept is said too, and there is none.

#include <mutex>
#include <optional>
#include <string>

namespace platform::system {

class Device {
  public:
    static Device& current();

    std::string machineIdentifier() const;
    // None when no identifier can be made or kept. Any thread.
    std::optional<std::string> identifierForVendor();

    // Tests: pretend the system gives no vendor identifier.
    void setIdentifierForVendorUnavailable(bool unavailable);

  private:
    std::mutex mutex_;
    bool unavailable_ = false;
};

// A new random (version 4) UUID, upper case: "8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B0".
std::string makeUUIDString();

}  // namespace platform::system
