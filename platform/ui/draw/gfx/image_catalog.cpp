/*
 * Resolves a name to an image by trying `<name>.svg`, `.png`, then `.jpg` in folder_, and
 * remembers each answer in cache_, misses included. image() builds on find() and aborts the
 * process when the name resolves to nothing.
 */
#include "platform/ui/draw/gfx/image_catalog.h"

#include <cstdio>
#include <cstdlib>

namespace platform::ui {

namespace {

// One path segment only: "", ".", ".." and any name holding '/', '\\' or NUL are refused.
bool isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<Image> ImageCatalog::find(const std::string& name) {
    if (!isSafeName(name)) return std::nullopt;
    auto cached = cache_.find(name);
    if (cached != cache_.end()) return cached->second;
    std::optional<Image> image;
    for (const char* extension : {".svg", ".png", ".jpg"}) {
        auto path = folder_ / (name + extension);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        // Pictures are drawn for a 2× screen: a 200-pixel PNG is 100 points wide.
        image = Image::fromFile(path, std::string(extension) == ".svg" ? 1 : 2);
        if (image) break;
    }
    // Misses are cached as well, so a missing name touches the disk only once.
    cache_.emplace(name, image);
    return image;
}

Image ImageCatalog::image(const std::string& name) {
    auto found = find(name);
    if (!found) {
        std::fprintf(stderr, "Missing named image: %s\n", name.c_str());
        std::abort();
    }
    return *found;
}

}  // namespace platform::ui
