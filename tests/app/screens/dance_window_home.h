#pragma once
// The home of the dance road's real-window tests: a catalogue with one short dance (the scene
// fixture's two seconds, or as long as a test asks) served from the test's own storage and document
// folders, onboarding passed and the preset avatar selected, and the window at one pixel a point.
// The tests start korvane on a virtual display of their own over it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/avatars/selected_avatar_model_manager.h"
#include "app/core/settings.h"
#include "app/engagement/screens/onboarding.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/program_runner.h"
#include "tests/support/real_window.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/startup_home.h"
#include "tests/support/zip_fixture.h"

namespace korvane::test {

inline const std::string kWindowCatalogue = "animations/versions/_v1_0_0/location/world/tabs";
inline const std::string kWindowMedia = "animations/_v1_0_0/";

class DanceWindowHome : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue: one tab with the short dance, its clip, cover, sound and archive.
        database.write(kWindowCatalogue, R"({"tabs": [{"key": "popular", "title": "Popular"}]})");
        database.write(kWindowCatalogue + "/popular/groove",
                       R"({"order": 1, "title": "Groove", "subtitle": "Two seconds", )"
                       R"("version": 1, "previewUrl": "gs://korvane/)" +
                           kWindowMedia +
                           R"(preview/groove.mp4", "backgroundUrl": "gs://korvane/)" +
                           kWindowMedia + R"(cover/groove.png"})");
        copyStorageObject(storageRoot, kWindowMedia + "preview/groove.mp4",
                          "catalogue/preview.mp4");
        copyStorageObject(storageRoot, kWindowMedia + "cover/groove.png",
                          "catalogue/background.png");
        const auto sound = storageRoot / (kWindowMedia + "sound/groove.mp4");
        ASSERT_TRUE(platform::storage::createFolders(sound.parent_path()));
        ASSERT_TRUE(makeSoundFile(sound, danceSeconds() + 1));
        auto dance = SceneFixtureFiles::danceOptions();
        dance.prefix = "mixamorig:";
        // A longer dance goes on with the fixture's moves, a key every frame: a production
        // renders one movie frame for each key.
        if (danceSeconds() > dance.duration) {
            std::vector<double> times;
            std::vector<glm::vec3> turns, heights;
            for (int frame = 0; frame <= int(danceSeconds() * 30); ++frame) {
                times.push_back(frame / 30.0);
                turns.emplace_back(0, 0, float(frame % 240) * 1.5f);
                heights.emplace_back(0, 0, frame % 2 ? 1.2f : 1.1f);
            }
            dance.tracks = {{"Hips", "rotation", times, turns},
                            {"Hips", "translation", times, heights},
                            {"LeftArm", "rotation", {0.0, times.back()}, {{0, 0, 0}, {0, 0, 90}}}};
            dance.duration = times.back();
        }
        const auto archive = storageRoot / (kWindowMedia + "animation_password_zip/groove.zip");
        ASSERT_TRUE(platform::storage::createFolders(archive.parent_path()));
        ASSERT_TRUE(writeZipFixture(
            archive, {{"groove.fbx", fbxSkeleton(fixtureHumanoid(), dance)}}, ZipEncryption::aes256,
            Settings::shared().textOr("/catalogue/animationArchivePassword", "")));
        prepareChildResources(home.root(), home.root() / "resources", home.root() / "catalogue",
                              storageRoot);

        // Onboarding passed, the preset avatar selected.
        auto& defaults = platform::storage::UserDefaults::standard();
        ASSERT_TRUE(defaults.set(OnboardingLogic::alreadyPastOnboardingKey, true));
        ASSERT_TRUE(
            defaults.set(LastAvatarModelGetter::keyLastAddedAvatarModelKey, "dorel_qubo_lie"));
    }

    // How long the catalogue's dance is, and so its productions.
    virtual double danceSeconds() const { return 2; }

    // Starts the window app on a virtual display of its own, over the home's resources: the
    // program is `app()` from then on, until the test ends.
    ::testing::AssertionResult startApp() {
        childResources_.emplace("KORVANE_RESOURCES", (home.root() / "resources").string());
        display_ = std::make_unique<VirtualDisplay>(600, 1000);
        if (!display_->ok()) return ::testing::AssertionFailure() << display_->error();
        app_ = std::make_unique<WindowProgram>(*display_,
                                               std::vector<std::string>{korvaneProgram().string()});
        if (!app_->started()) return ::testing::AssertionFailure() << "the app did not start";
        return ::testing::AssertionSuccess();
    }
    WindowProgram& app() { return *app_; }
    // The app's display goes away under it (its X server is killed).
    void loseDisplay() { display_->kill(); }

    // Waits for `app`'s window and catalogue, then clicks the first dance cell (the left
    // column, below the bars and the grid's 16 points; empty until the catalogue has arrived)
    // until the dance's preview opens.
    ::testing::AssertionResult openFirstDance(WindowProgram& app) {
        using std::chrono::seconds;
        if (!app.findWindow("Korvane", seconds(120)) ||
            !app.waitForOutput("init DanceViewController", seconds(120))) {
            return ::testing::AssertionFailure() << "no catalogue in the window\n" << app.output();
        }
        if (!app.clickUntil(100, 220, [&] {
                return app.output().find("init DancesPreviewViewController") != std::string::npos;
            }))
            return ::testing::AssertionFailure() << app.clickReport() << "\n" << app.output();
        return ::testing::AssertionSuccess();
    }

    StartupHome home;
    ScopedEnvironment locale{"LC_ALL", "C"};
    std::filesystem::path storageRoot = home.root() / "storage";
    ScopedDocumentDatabase database{home.root() / "catalogue"};
    ScopedEnvironment userHome{"HOME", (home.root() / "user").string()};
    ScopedEnvironment scale{"KORVANE_WINDOW_SCALE", "1"};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};

  private:
    std::optional<ScopedEnvironment> childResources_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<WindowProgram> app_;
};

}  // namespace korvane::test
