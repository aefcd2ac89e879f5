/*
 * Parses and looks up ColorCatalog colours. load reads the whole JSON file and fails at the first
 * entry that is not hex colour text, so a catalogue is either complete or never made. find and
 * color use the same map lookup; color ends the process through fatal when the name is absent.
 */
#include "platform/ui/draw/gfx/color_catalog.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/base/fatal.h"

namespace platform::ui {

std::optional<Color> ColorCatalog::parseHex(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    // Alpha defaults to 255, so a seven-character text is opaque, while a nine-character one fills
    // all four bytes.
    uint8_t bytes[4] = {0, 0, 0, 255};
    // The loop reads (size − 1) / 2 hex pairs: 3 for seven characters, 4 for nine.
    for (size_t i = 0; i < (text.size() - 1) / 2; ++i) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            char c = text[1 + i * 2 + k];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
    return Color::fromRGBA8(bytes[0], bytes[1], bytes[2], bytes[3]);
}

Result<ColorCatalog> ColorCatalog::load(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return fail(Error("cannot read " + path.string()));
    // Parsing with exceptions turned off yields a discarded value on malformed JSON instead of
    // throwing.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail(Error(path.string() + " is no JSON object"));
    std::map<std::string, Color> colors;
    for (auto& [name, value] : json.items()) {
        if (!value.is_string())
            return fail(Error("colour " + name + " is no \"#RRGGBB[AA]\" text"));
        auto color = parseHex(value.get<std::string>());
        if (!color) return fail(Error("colour " + name + " is no \"#RRGGBB[AA]\" text"));
        colors.emplace(name, *color);
    }
    return ColorCatalog(std::move(colors));
}

std::optional<Color> ColorCatalog::find(const std::string& name) const {
    auto it = colors_.find(name);
    if (it == colors_.end()) return std::nullopt;
    return it->second;
}

Color ColorCatalog::color(const std::string& name) const {
    auto found = find(name);
    if (!found) fatal("Missing named colour: " + name);
    return *found;
}

}  // namespace platform::ui
