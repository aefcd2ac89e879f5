#pragma once
// The app's bundle: its information dictionary ("Info.plist" among the resources) and the
// address of its store receipt, which a development or test installation has under a
// "sandboxReceipt" name. The receipt address is configured by the app; by default there is
// none. The app's texts ("Localizable.json") are read by localized_strings.h.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::system {

class Bundle {
  public:
    static Bundle& main();

    // Read again on every call; an unreadable file is an error.
    Result<nlohmann::json> infoDictionary() const;
    // The value of a key of the information dictionary, or none.
    std::optional<nlohmann::json> objectForInfoDictionaryKey(const std::string& key) const;

    std::optional<std::string> appStoreReceiptURL() const;
    void setAppStoreReceiptURL(std::optional<std::string> address);

    std::filesystem::path resourcePath() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> receipt_;
};

}  // namespace platform::system
