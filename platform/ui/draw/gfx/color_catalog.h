#pragma once
// ColorCatalog: the app's named colours, read from a JSON file of name → "#RRGGBB" or
// "#RRGGBBAA" (resources/Colors.json). A missing name is a programming error: color()
// stops the process with "Missing named colour: <name>"; find() answers none instead.
// Read-only after loading; safe to share between threads.
//
//   auto catalog = ColorCatalog::load(folders.resources / "Colors.json");
//   Color primary = catalog->color("primary");

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/result.h"

namespace platform::ui {

class ColorCatalog {
  public:
    ColorCatalog() = default;
    explicit ColorCatalog(std::map<std::string, Color> colors) : colors_(std::move(colors)) {}
    // Fails when the file is missing, is no JSON object or holds a value that is no colour.
    static Result<ColorCatalog> load(const std::filesystem::path& path);
    // "#RRGGBB" or "#RRGGBBAA"; none otherwise.
    static std::optional<Color> parseHex(const std::string& text);

    std::optional<Color> find(const std::string& name) const;
    Color color(const std::string& name) const;

  private:
    std::map<std::string, Color> colors_;
};

}  // namespace platform::ui
