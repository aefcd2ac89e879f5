#pragma once
// ImageCatalog: the app's named images in one folder (resources/images): `<name>.svg` icons
// (template images, tinted by their view), `<name>.png` and `<name>.jpg` pictures. Two
// lookups, as screens need them: find() answers none for a missing image, image() stops the
// process with "Missing named image: <name>". Each name is loaded once. Main loop only.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/ui/draw/gfx/image.h"

namespace platform::ui {

class ImageCatalog {
  public:
    explicit ImageCatalog(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Names are one path segment (no '/', no "..", not empty); anything else is not found.
    std::optional<Image> find(const std::string& name);
    Image image(const std::string& name);
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::map<std::string, std::optional<Image>> cache_;
};

}  // namespace platform::ui
