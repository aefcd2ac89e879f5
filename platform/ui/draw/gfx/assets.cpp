#include "platform/ui/draw/gfx/assets.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/storage/app_folders.h"

namespace platform::ui {

namespace {

// Colours are read from any thread (the offscreen renderer's background too), so the
// catalogue is guarded; every catalogue installed stays alive for the process, so a reference
// handed out earlier never dangles. A catalogue loaded on first use remembers the resources
// folder it came from and is loaded again once that folder has moved; an installed one stays.
struct Colors {
    std::mutex mutex;
    std::shared_ptr<const ColorCatalog> current;
    std::optional<std::filesystem::path> loadedFrom;
    std::vector<std::shared_ptr<const ColorCatalog>> kept;
};

Colors& colors() {
    static Colors state;
    return state;
}

struct Images {
    std::shared_ptr<ImageCatalog> current;
    std::optional<std::filesystem::path> loadedFrom;
    std::vector<std::shared_ptr<ImageCatalog>> kept;
};

Images& images() {
    static Images state;
    return state;
}

// True when nothing is installed yet, or what is there was loaded from another folder.
template <class State>
bool needsLoading(const State& state, const std::filesystem::path& resources) {
    return !state.current || (state.loadedFrom && *state.loadedFrom != resources);
}

}  // namespace

void installColorCatalog(std::shared_ptr<const ColorCatalog> catalog) {
    Colors& state = colors();
    std::lock_guard lock(state.mutex);
    if (catalog) state.kept.push_back(catalog);
    state.current = std::move(catalog);
    state.loadedFrom.reset();
}

void installImageCatalog(std::shared_ptr<ImageCatalog> catalog) {
    Images& state = images();
    if (catalog) state.kept.push_back(catalog);
    state.current = std::move(catalog);
    state.loadedFrom.reset();
}

const ColorCatalog& colorCatalog() {
    // A reference: every AppFolders value stays alive for the process.
    const std::filesystem::path& resources = storage::AppFolders::current().resources;
    Colors& state = colors();
    std::lock_guard lock(state.mutex);
    if (needsLoading(state, resources)) {
        auto loaded = ColorCatalog::load(resources / "Colors.json");
        // Without the file every lookup stops, naming the colour: a missing resource.
        state.current = std::make_shared<const ColorCatalog>(loaded.ok() ? std::move(loaded).value()
                                                                         : ColorCatalog());
        state.loadedFrom = resources;
        state.kept.push_back(state.current);
    }
    return *state.current;
}

ImageCatalog& imageCatalog() {
    // A reference: every AppFolders value stays alive for the process.
    const std::filesystem::path& resources = storage::AppFolders::current().resources;
    Images& state = images();
    if (needsLoading(state, resources)) {
        state.current = std::make_shared<ImageCatalog>(resources / "images");
        state.loadedFrom = resources;
        state.kept.push_back(state.current);
    }
    return *state.current;
}

}  // namespace platform::ui
