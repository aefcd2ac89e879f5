/*
 * Loads named vector animations from the app's resources folder through one cache for the whole
 * process, and wraps them in aspect-fit views; a missing file stops the process.
 */
#include "app/ui/vector_animations.h"

#include "platform/base/fatal.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/media/vector_animation.h"
#include "platform/ui/media/vector_animation_view.h"

namespace korvane {

std::shared_ptr<platform::ui::VectorAnimation> namedVectorAnimation(const std::string& name) {
    // One cache per process; a name asked for again reuses the animation already parsed.
    static platform::ui::VectorAnimationCache cache;
    auto animation =
        cache.named(name, platform::storage::AppFolders::current().resources / "animations");
    // Stops the process here, so the dereference below always has a value.
    if (!animation) platform::fatal("Missing app resource: animations/" + name + ".json");
    return *animation;
}

std::shared_ptr<platform::ui::VectorAnimationView> makeVectorAnimationView(
    const std::string& name) {
    auto view = std::make_shared<platform::ui::VectorAnimationView>();
    view->setAnimation(namedVectorAnimation(name));
    view->setContentMode(platform::ui::ContentMode::scaleAspectFit);
    return view;
}

}  // namespace korvane
