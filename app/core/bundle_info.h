#pragma once
// What the installed build says of itself: its marketing version and build number from the
// bundle's information dictionary, and whether it carries a sandbox store receipt (true for
// development and test installations).

#include <string>

#include "platform/system/bundle.h"

namespace korvane {

struct BundleInfo {
    using Bundle = platform::system::Bundle;

    // "CFBundleShortVersionString". A missing or non-text value is unusable set-up: the
    // process stops.
    static std::string shortVersion(const Bundle& bundle = Bundle::main());
    // "CFBundleVersion", with the same rule.
    static std::string buildVersion(const Bundle& bundle = Bundle::main());
    // "version_<short version>_build_<build>"
    static std::string versionDescription(const Bundle& bundle = Bundle::main());
    // Whether the receipt address contains "sandboxReceipt"; no receipt gives false.
    static bool isSandboxReceipt(const Bundle& bundle = Bundle::main());
};

}  // namespace korvane
