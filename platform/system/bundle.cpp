/*
 * Serves the process-wide bundle. The information dictionary is read from the resources folder on
 * each call; the receipt address is held under a mutex between its setter and getter.
 */
#include "platform/system/bundle.h"

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/property_list.h"

namespace platform::system {

Bundle& Bundle::main() {
    static auto* bundle = new Bundle();
    return *bundle;
}

std::filesystem::path Bundle::resourcePath() const {
    return storage::AppFolders::current().resources;
}

Result<nlohmann::json> Bundle::infoDictionary() const {
    auto info = storage::readPropertyList(resourcePath() / "Info.plist");
    if (!info) return fail(info.error());
    // A readable plist whose top level is an array or a scalar still fails here, so callers can
    // look up keys.
    if (!info->is_object()) return fail("Info.plist is not a dictionary");
    return info;
}

std::optional<nlohmann::json> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto info = infoDictionary();
    // A read or parse failure gives none, the same as a missing key.
    if (!info || !info->contains(key)) return std::nullopt;
    return (*info)[key];
}

std::optional<std::string> Bundle::appStoreReceiptURL() const {
    std::lock_guard lock(mutex_);
    return receipt_;
}

void Bundle::setAppStoreReceiptURL(std::optional<std::string> address) {
    std::lock_guard lock(mutex_);
    receipt_ = std::move(address);
}

}  // namespace platform::system
