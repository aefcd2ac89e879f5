// ctest-label: dance-screens
// Three productions in one run of korvane in a real window, on a virtual X display of the
// test's own: each opens the processing screen's close sheet, which must slide fully into the
// window as the headless render shows it, whatever the app did before. The first and third
// productions go on ("Keep going") to the share screen, whose "Saved" confirmation must end
// where the headless render has it; the second stops ("Stop") and returns to the catalogue.
// Animations in the window run on the real clock, with the app's whole history behind them.
//
// The test holds the home's records while it opens the sheet and chooses, as another
// production in the home would: each production waits for them, so it is surely under way,
// not yet ended, when the close button and the sheet's buttons are clicked, however quick or
// slow the machine.
//
// Every wait is a bounded poll on what the program shows or writes; none sleeps for seconds.
// Set KORVANE_UI_PNG_DIR to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/composition/from_registry.h"
#include "app/dance/video_generation_model.h"
#include "app/screens/processing_view_model.h"
#include "app/screens/share_view_controller.h"
#include "app/screens/share_view_model.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "dance_window_home.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/file_lock.h"
#include "platform/storage/files.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "screens_test_support.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::Picture;
using korvane::test::ScopedEnvironment;

namespace {

// A part of the window as the headless render draws it: where it is (window points, one pixel
// a point) and its pixels.
struct Expected {
    platform::Rect frame;
    Picture picture;
};

Picture cropOf(const Picture& picture, const platform::Rect& frame) {
    return test::cropPicture(picture, int(std::lround(frame.x())), int(std::lround(frame.y())),
                             int(std::lround(frame.width())), int(std::lround(frame.height())));
}

std::optional<Picture> renderWindow(ui::HeadlessSurface& surface, const fs::path& folder,
                                    const std::string& name) {
    const auto path = folder / name;
    if (!surface.writePNG(path)) return std::nullopt;
    return test::readPicture(path);
}

// The processing screen's close sheet at rest, headless at the window's size and scale, over a
// black screen: the panel's frame and picture, and where its two buttons are.
struct Sheet {
    Expected panel;
    platform::Point stop;
    platform::Point keepGoing;
};

Sheet measureSheet(const fs::path& folder) {
    Sheet sheet;
    ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
    ui::WindowScene scene(surface.sharedWindow());
    auto root = ui::ViewController::create<ui::ViewController>();
    root->view()->setBackgroundColor(platform::Color::black());
    scene.setRootViewController(root);
    surface.tick();
    auto model = ProcessingViewModel::make(nullptr, {});
    model->tapClose();
    presentAlert(*model->alert.get(), *root);
    test::runWindow(surface, 0.5);
    auto shown = std::dynamic_pointer_cast<BSViewController>(root->presentedViewController());
    if (!shown) return sheet;
    auto content =
        std::dynamic_pointer_cast<BottomSheetAlertViewController>(shown->childViewController());
    const auto& panel = shown->contentView();
    sheet.panel.frame = panel->convertRectTo(panel->bounds(), nullptr);
    auto centre = [](ui::View& view) {
        return view.convertPointTo(view.bounds().center(), nullptr);
    };
    sheet.stop = centre(*content->firstButton());
    sheet.keepGoing = centre(*content->secondButton());
    if (auto picture = renderWindow(surface, folder, "sheet.png"))
        sheet.panel.picture = cropOf(*picture, sheet.panel.frame);
    return sheet;
}

// The share screen's panel once the movie is saved, headless over the main tab bar as the app
// shows it: the "Saved" confirmation spans it under the share button.
Expected measureSavedPanel(const fs::path& folder) {
    Expected expected;
    ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
    ui::WindowScene scene(surface.sharedWindow());
    auto navigation = ui::ViewController::create<ui::NavigationController>(
        ui::ViewController::create<ui::TabBarController>());
    scene.setRootViewController(navigation);
    surface.tick();
    ShareViewModel::Services services = fromRegistry<ShareViewModel::Services>();
    services.movie = platform::storage::AppFolders::current().resources /
                     "storage/animations/_v1_0_0/preview/korvane_groove.mp4";
    auto model = ShareViewModel::make({}, services);
    auto screen = ui::ViewController::create<ShareViewController>(
        model, fromRegistry<ShareViewController::Services>());
    navigation->pushViewController(screen, false);
    if (!test::runWindowUntil(
            surface, [&] { return model->isSaved.get(); }, 60s))
        return expected;
    test::runWindow(surface, 0.5);
    const auto& panel = screen->shareCommandView();
    expected.frame = panel->convertRectTo(panel->bounds(), nullptr);
    if (auto picture = renderWindow(surface, folder, "saved.png"))
        expected.picture = cropOf(*picture, expected.frame);
    // The movie stops with the screen.
    navigation->popViewController(false);
    test::runWindow(surface, 0.1);
    platform::dispatch::main().drain();
    return expected;
}

void keep(const std::optional<Picture>& picture, const std::string& name) {
    const char* folder = std::getenv("KORVANE_UI_PNG_DIR");
    if (folder && picture) (void)test::writePicture(*picture, fs::path(folder) / name);
}

// The mean of the red, green and blue levels of a picture.
double meanLevel(const Picture& picture) {
    double sum = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        sum += (picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2]) / 3.0;
    return picture.rgba.empty() ? 0 : sum / double(picture.rgba.size() / 4);
}

size_t occurrences(const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++found;
    return found;
}

// Lines "init X", not "deinit X".
size_t count(const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at)
        if (at == 0 || text[at - 1] != 'e') ++found;  // not "deinit ..."
    return found;
}

using ProductionSheetWindowTest = test::DanceWindowHome;

}  // namespace

// ctest-timeout: 900
TEST_F(ProductionSheetWindowTest, TheCloseSheetAndTheSavedConfirmationEndInPlaceEveryTime) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    const fs::path renders = home.root() / "renders";
    fs::create_directories(renders);
    const Sheet sheet = measureSheet(renders);
    ASSERT_FALSE(sheet.panel.picture.empty());
    ASSERT_GT(sheet.panel.frame.height(), 100);
    const Expected saved = measureSavedPanel(renders);
    ASSERT_FALSE(saved.picture.empty());
    const size_t videosBefore = platform::media::PhotoLibrary::standard().videos().size();

    ASSERT_TRUE(startApp());
    test::WindowProgram& app = this->app();
    ASSERT_TRUE(app.findWindow("Korvane", 120s)) << app.output();
    ASSERT_TRUE(app.waitForOutput("init DanceViewController", 120s)) << app.output();

    // Waits for the part of the window to look as the headless render has it; the last
    // screenshot either way.
    auto waitForPart = [&](const Expected& part, std::chrono::seconds limit,
                           std::optional<Picture>& last) {
        return test::waitUntil(
            [&] {
                last = app.screenshot();
                if (!last) return false;
                return test::comparePictures(cropOf(*last, part.frame), part.picture)
                    .within(4.0, 0.03);
            },
            limit);
    };
    auto describe = [&](const Expected& part, const std::optional<Picture>& last) {
        if (!last) return std::string("no screenshot");
        return test::comparePictures(cropOf(*last, part.frame), part.picture).describe();
    };

    enum class Choice { keepGoing, stop };
    const Choice choices[] = {Choice::keepGoing, Choice::stop, Choice::keepGoing};
    size_t savedVideos = videosBefore;
    const fs::path records = platform::storage::AppFolders::current().caches / "records";
    ASSERT_TRUE(platform::storage::createFolders(records));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("production " + std::to_string(round + 1));
        const std::string tag = "production_sheet_" + std::to_string(round + 1);
        // The records held until the choice is made: the production (which the preview starts
        // as soon as the avatar is staged) waits for them.
        auto held = platform::storage::FileLock::tryAcquire(records /
                                                            VideoGenerationModel::kRecordsLockName);
        ASSERT_TRUE(held && *held);
        std::optional<platform::storage::FileLock> recordsHeld = std::move(**held);

        // The dance's cell, then the preview's main button once the avatar is staged.
        const size_t previews = count(app.output(), "init DancesPreviewViewController");
        ASSERT_TRUE(app.clickUntil(
            100, 220,
            [&] { return count(app.output(), "init DancesPreviewViewController") > previews; }))
            << app.clickReport() << "\n"
            << app.output();
        const size_t processing = count(app.output(), "init ProcessingViewController");
        ASSERT_TRUE(app.clickUntil(
            195, 844 - 34 - 8 - 28,
            [&] { return count(app.output(), "init ProcessingViewController") > processing; }))
            << app.clickReport() << "\n"
            << app.output();

        // The close button (16 inside the leading edge and the top safe area of 47) asks first:
        // the sheet slides up over the dimmed screen and rests where the headless one does.
        std::optional<Picture> last;
        const bool shown = app.clickUntil(
            16 + 22, 47 + 16 + 22,
            [&] {
                last = app.screenshot();
                return last &&
                       test::comparePictures(cropOf(*last, sheet.panel.frame), sheet.panel.picture)
                           .within(4.0, 0.03);
            },
            3s, 60s);
        keep(last, tag + "_sheet.png");
        ASSERT_TRUE(shown) << describe(sheet.panel, last) << "\n"
                           << app.clickReport() << "\n"
                           << app.output();
        ASSERT_EQ(count(app.output(), "init ShareViewController"), size_t(round == 0 ? 0 : 1))
            << "the production ended before its close sheet could open\n"
            << app.output();
        // Above the panel the screen is dimmed to a dark grey at most.
        EXPECT_LT(meanLevel(cropOf(*last, {0, 0, 390, sheet.panel.frame.y() - 1})), 90);

        if (choices[round] == Choice::stop) {
            // "Stop" ends the production while it waits and leaves the processing screen for
            // the catalogue; no share screen follows, even once the records are free.
            const size_t gone = occurrences(app.output(), "deinit ProcessingViewController");
            ASSERT_TRUE(app.clickUntil(
                int(sheet.stop.x), int(sheet.stop.y),
                [&] {
                    return occurrences(app.output(), "deinit ProcessingViewController") > gone;
                }))
                << app.clickReport() << "\n"
                << app.output();
            recordsHeld.reset();
            keep(app.settledScreenshot(), tag + "_stopped.png");
            EXPECT_EQ(count(app.output(), "init ShareViewController"), 1u) << app.output();
            continue;
        }
        // "Keep going": the sheet slides away and the production goes on once the records
        // are free, to the share screen, which saves the movie and slides in its
        // confirmation: it ends where the headless render has it.
        ASSERT_TRUE(app.clickUntil(int(sheet.keepGoing.x), int(sheet.keepGoing.y),
                                   [&] {
                                       last = app.screenshot();
                                       return last && !test::comparePictures(
                                                           cropOf(*last, sheet.panel.frame),
                                                           sheet.panel.picture)
                                                           .within(4.0, 0.03);
                                   }))
            << app.clickReport() << "\n"
            << app.output();
        recordsHeld.reset();
        const size_t shares = count(app.output(), "init ShareViewController");
        ASSERT_TRUE(test::waitUntil(
            [&] { return count(app.output(), "init ShareViewController") > shares; }, 600s))
            << app.output();
        ASSERT_TRUE(test::waitUntil(
            [&] { return platform::media::PhotoLibrary::standard().videos().size() > savedVideos; },
            120s))
            << app.output();
        savedVideos = platform::media::PhotoLibrary::standard().videos().size();
        const bool inPlace = waitForPart(saved, 20s, last);
        keep(last, tag + "_saved.png");
        EXPECT_TRUE(inPlace) << describe(saved, last);

        // Back to the catalogue through the share screen's close button.
        const size_t closed = occurrences(app.output(), "deinit ShareViewController");
        ASSERT_TRUE(app.clickUntil(
            12 + 22, 47 + 12 + 22,
            [&] { return occurrences(app.output(), "deinit ShareViewController") > closed; }))
            << app.clickReport() << "\n"
            << app.output();
    }
    EXPECT_TRUE(app.running()) << app.output();
}
