#include "platform/ui/gfx/assets.h"

#include "platform/storage/app_folders.h"

namespace platform::ui {

namespace {

// Main loop only, like everything that reads them.
std::shared_ptr<const ColorCatalog>& colors() {
    static std::shared_ptr<const ColorCatalog> catalog;
    return catalog;
}

std::shared_ptr<ImageCatalog>& images() {
    static std::shared_ptr<ImageCatalog> catalog;
    return catalog;
}

}  // namespace

void installColorCatalog(std::shared_ptr<const ColorCatalog> catalog) {
    colors() = std::move(catalog);
}

void installImageCatalog(std::shared_ptr<ImageCatalog> catalog) {
    images() = std::move(catalog);
}

const ColorCatalog& colorCatalog() {
    if (!colors()) {
        auto path = storage::AppFolders::current().resources / "Colors.json";
        auto loaded = ColorCatalog::load(path);
        // Without the file every lookup stops, naming the colour: a missing resource.
        colors() = std::make_shared<const ColorCatalog>(loaded.ok() ? std::move(loaded).value()
                                                                    : ColorCatalog());
    }
    return *colors();
}

ImageCatalog& imageCatalog() {
    if (!images())
        images() =
            std::make_shared<ImageCatalog>(storage::AppFolders::current().resources / "images");
    return *images();
}

}  // namespace platform::ui
