// SceneFixtureFiles (declared in scene_fixtures.h) points the app's settings at its folder, so
// it lives with the app's fixtures; the rest of scene_fixtures.h serves the scene layer's tests.
#include <cstdlib>

#include "app/core/settings.h"
#include "platform/storage/app_folders.h"
#include "tests/support/scene_fixtures.h"

namespace korvane::test {

SceneFixtureFiles::SceneFixtureFiles(const std::filesystem::path& folder, bool withReference) {
    const auto bones = fixtureHumanoid();
    const auto resources = folder / "resources";
    avatar = folder / "models" / "avatar.gltf";
    reference = resources / "mirtan_T_pose_fixed.fbx";
    dance = folder / "dances" / "dance.fbx";
    writeFixture(avatar, gltfAvatar(bones, {}));
    FbxSkeletonOptions referenceOptions;
    referenceOptions.scale = 1.1f;
    if (withReference) writeFixture(reference, fbxSkeleton(bones, referenceOptions));
    writeFixture(dance, fbxSkeleton(bones, danceOptions()));

    // The shipped settings and named colours (the renderer's backgrounds use them).
    const auto shipped = platform::storage::AppFolders::current().resources;
    std::filesystem::create_directories(resources);
    for (const char* name : {"settings.json", "Colors.json"})
        std::filesystem::copy_file(shipped / name, resources / name,
                                   std::filesystem::copy_options::overwrite_existing);
    if (const char* previous = std::getenv("KORVANE_RESOURCES")) {
        previousResources_ = previous;
        hadResources_ = true;
    }
    ::setenv("KORVANE_RESOURCES", resources.c_str(), 1);
    platform::storage::AppFolders::reset();
    Settings::reload();
    Settings::shared().merge({{"scene", {{"retargetPauseMilliseconds", 0}}}});
}

SceneFixtureFiles::~SceneFixtureFiles() {
    if (hadResources_) {
        ::setenv("KORVANE_RESOURCES", previousResources_.c_str(), 1);
    } else {
        ::unsetenv("KORVANE_RESOURCES");
    }
    platform::storage::AppFolders::reset();
    Settings::reload();
}

}  // namespace korvane::test
