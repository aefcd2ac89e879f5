#pragma once
// The process's asset catalogues: named colours (resources/Colors.json) and named images
// (resources/images). The program installs them once at start-up; until then the first use
// loads them from the resources folder of platform::storage::AppFolders::current(), and a use
// after that folder has moved (AppFolders::reset with another KORVANE_RESOURCES) loads them
// again from the new one. An installed catalogue stays until another is installed. Tests
// install catalogues of their own. Colours: any thread; images: main loop only.
//
//   Color primary = ui::namedColor("primary");       // stops when missing
//   auto clear = ui::findNamedImage("picClear");     // none when missing

#include <memory>
#include <optional>
#include <string>

#include "platform/base/geometry.h"
#include "platform/ui/draw/gfx/color_catalog.h"
#include "platform/ui/draw/gfx/image_catalog.h"

namespace platform::ui {

void installColorCatalog(std::shared_ptr<const ColorCatalog> catalog);
void installImageCatalog(std::shared_ptr<ImageCatalog> catalog);
const ColorCatalog& colorCatalog();
ImageCatalog& imageCatalog();

inline Color namedColor(const std::string& name) {
    return colorCatalog().color(name);
}
inline Image namedImage(const std::string& name) {
    return imageCatalog().image(name);
}
inline std::optional<Image> findNamedImage(const std::string& name) {
    return imageCatalog().find(name);
}

}  // namespace platform::ui
