#pragma once
// The app's texts by key, from resources/Localizable.json (key → text): the one way code gets
// a localised text. A key without text answers the key itself, the way the phone platform
// does.
//
//   std::string title = localized("cancel");               // "Cancel"
//   auto strings = LocalizedStrings::load(folders.resources / "Localizable.json");
//   std::string same = strings->text("cancel");            // a table of one's own
//
// localized() reads the table once, on first use (an empty table when the file cannot be
// read), and again only once the resources folder has moved (a test pointing
// KORVANE_RESOURCES elsewhere and back). Any thread. A LocalizedStrings is read-only after
// loading; safe to share.

#include <filesystem>
#include <map>
#include <string>

#include "platform/base/result.h"

namespace platform::system {

class LocalizedStrings {
  public:
    LocalizedStrings() = default;
    explicit LocalizedStrings(std::map<std::string, std::string> texts)
        : texts_(std::move(texts)) {}
    static Result<LocalizedStrings> load(const std::filesystem::path& path);

    std::string text(const std::string& key) const;

  private:
    std::map<std::string, std::string> texts_;
};

// The text for `key` in the app's table (resources/Localizable.json).
std::string localized(const std::string& key);

}  // namespace platform::system
