#pragma once
// Where the service stand-ins keep what must outlive a launch (account id, messaging token,
// activated configuration): one small JSON file, "cloud-services.json" in the config folder.

#include "platform/storage/user_defaults.h"

namespace platform::cloud {

// The state file of the current folders (a new home gives a new file).
storage::UserDefaults& cloudState();

// A random identifier of `length` letters and digits.
std::string randomIdentifier(size_t length);

}  // namespace platform::cloud
