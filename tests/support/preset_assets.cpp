/*
 * Locates the app's shipped avatar, A-pose and dance files for tests. Dance archives are unpacked
 * with the password from the shared settings into a dance-<name> folder under the work folder. The
 * constructor merges a zero retargeting pause into the shared settings, which changes them for the
 * whole test process.
 */
#include "tests/support/preset_assets.h"

#include <cstdio>
#include <cstdlib>

#include "app/core/settings.h"
#include "platform/archive/zip_extractor.h"
#include "platform/storage/app_folders.h"

namespace korvane::test {

PresetAssets::PresetAssets(std::filesystem::path workFolder) : workFolder_(std::move(workFolder)) {
    Settings::shared().merge({{"scene", {{"retargetPauseMilliseconds", 0}}}});
}

std::filesystem::path PresetAssets::avatar() const {
    return platform::storage::AppFolders::current().resources / (std::string(kAvatarName) + ".fbx");
}

std::filesystem::path PresetAssets::aPose() const {
    return platform::storage::AppFolders::current().resources / "mirtan_A_pose_fixed.fbx";
}

std::filesystem::path PresetAssets::dance(const std::string& name) const {
    const auto archive = platform::storage::AppFolders::current().resources /
                         "storage/animations/_v1_0_0/animation_password_zip" / (name + ".zip");
    const auto folder = workFolder_ / ("dance-" + name);
    platform::archive::ExtractOptions options;
    options.password = Settings::shared().text("/catalogue/animationArchivePassword");
    // A failed extraction prints the reason and aborts the test program rather than returning a
    // path to a file that is not there.
    if (auto status = platform::archive::extractZip(archive, folder, options); !status) {
        std::fprintf(stderr, "preset dance %s cannot be extracted: %s\n", name.c_str(),
                     status.error().describe().c_str());
        std::abort();
    }
    return folder / (name + ".fbx");
}

}  // namespace korvane::test
