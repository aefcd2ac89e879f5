/*
 * Reads the build's version texts from the bundle's info dictionary and detects sandbox installs
 * by their receipt address. A missing or non-text version key stops the process through
 * platform::fatal.
 */
#include "app/core/bundle_info.h"

#include "platform/base/fatal.h"

namespace korvane {

namespace {

std::string requiredInfoText(const platform::system::Bundle& bundle, const char* key) {
    auto value = bundle.objectForInfoDictionaryKey(key);
    if (!value || !value->is_string()) {
        platform::fatal(std::string("Missing app information: ") + key);
    }
    return value->get<std::string>();
}

}  // namespace

std::string BundleInfo::shortVersion(const Bundle& bundle) {
    return requiredInfoText(bundle, "CFBundleShortVersionString");
}

std::string BundleInfo::buildVersion(const Bundle& bundle) {
    return requiredInfoText(bundle, "CFBundleVersion");
}

std::string BundleInfo::versionDescription(const Bundle& bundle) {
    // For example, "1.2" and "45" give "version_1.2_build_45".
    return "version_" + shortVersion(bundle) + "_build_" + buildVersion(bundle);
}

bool BundleInfo::isSandboxReceipt(const Bundle& bundle) {
    auto receipt = bundle.appStoreReceiptURL();
    // No receipt address gives false.
    return receipt && receipt->find("sandboxReceipt") != std::string::npos;
}

}  // namespace korvane
