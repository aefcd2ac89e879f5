#include "platform/ui/gfx/assets.h"

#include <mutex>
#include <vector>

#include "platform/storage/app_folders.h"

namespace platform::ui {

namespace {

// Colours are read from any thread (the offscreen renderer's background too), so the
// catalogue is guarded; every catalogue installed stays alive for the process, so a reference
// handed out earlier never dangles.
struct Colors {
    std::mutex mutex;
    std::shared_ptr<const ColorCatalog> current;
    std::vector<std::shared_ptr<const ColorCatalog>> kept;
};

Colors& colors() {
    static Colors state;
    return state;
}

std::shared_ptr<ImageCatalog>& images() {
    static std::shared_ptr<ImageCatalog> catalog;
    return catalog;
}

}  // namespace

void installColorCatalog(std::shared_ptr<const ColorCatalog> catalog) {
    Colors& state = colors();
    std::lock_guard lock(state.mutex);
    if (catalog) state.kept.push_back(catalog);
    state.current = std::move(catalog);
}

void installImageCatalog(std::shared_ptr<ImageCatalog> catalog) {
    images() = std::move(catalog);
}

const ColorCatalog& colorCatalog() {
    Colors& state = colors();
    std::lock_guard lock(state.mutex);
    if (!state.current) {
        auto path = storage::AppFolders::current().resources / "Colors.json";
        auto loaded = ColorCatalog::load(path);
        // Without the file every lookup stops, naming the colour: a missing resource.
        state.current = std::make_shared<const ColorCatalog>(loaded.ok() ? std::move(loaded).value()
                                                                         : ColorCatalog());
        state.kept.push_back(state.current);
    }
    return *state.current;
}

ImageCatalog& imageCatalog() {
    if (!images())
        images() =
            std::make_shared<ImageCatalog>(storage::AppFolders::current().resources / "images");
    return *images();
}

}  // namespace platform::ui
