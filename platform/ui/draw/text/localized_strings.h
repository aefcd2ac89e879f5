#pragma once
// LocalizedStrings: the app's texts by key, from resources/Localizable.json (key → text).
// A key without text answers the key itself, the way the phone platform does. Read-only
// after loading; safe to share.
//
//   auto strings = LocalizedStrings::load(folders.resources / "Localizable.json");
//   std::string title = strings->text("cancel");   // "Cancel"
//   std::string t = ui::localized("cancel");         // through the installed table

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace platform::ui {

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

// The process's table: installed at start-up, else loaded from the resources folder on first
// use (an empty table when the file cannot be read) and loaded again once that folder has
// moved (a test pointing KORVANE_RESOURCES elsewhere and back). Main loop only.
void installLocalizedStrings(std::shared_ptr<const LocalizedStrings> strings);
std::string localized(const std::string& key);

}  // namespace platform::ui
