// ctest-label: dance-screens
// The dance road in a real window: korvane runs on a virtual X display of the test's own over
// a catalogue with one short dance (the scene fixture's two seconds), onboarding passed and
// the preset avatar selected. The mouse taps the dance, the preview's live scene moves, the
// main button opens processing, which follows the production to the share screen, and the
// share screen saves the video into the home's Videos folder: an H.264 + AAC MP4. Its close
// button leads back to the catalogue: the catalogue appears anew, the preview, processing
// and share screens end, and a tap on the dance opens its preview again.
//
// Every wait is a bounded poll on what the program does (its output, its window, its files);
// none sleeps for seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "dance_window_home.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "tests/support/analytics_events.h"

namespace fs = std::filesystem;
using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::Picture;
using korvane::test::ScopedEnvironment;

namespace {

// Mean difference of the red, green and blue levels of two window pictures inside a
// rectangle of pixels.
double regionDifference(const Picture& a, const Picture& b, int left, int top, int width,
                        int height) {
    if (a.width != b.width || a.height != b.height) return 255;
    double sum = 0;
    size_t count = 0;
    for (int y = top; y < std::min(top + height, a.height); ++y) {
        for (int x = left; x < std::min(left + width, a.width); ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                sum += std::abs(int(a.at(x, y)[channel]) - int(b.at(x, y)[channel]));
                ++count;
            }
        }
    }
    return count ? sum / count : 0;
}

using DanceWindowTest = test::DanceWindowHome;

// The last screenshot once the middle of the preview's card, where the avatar dances, has
// changed in `times` screenshots in a row that each pass `counts`; none when it never does.
std::optional<Picture> cardMoves(test::WindowProgram& app, int times,
                                 const std::function<bool(const Picture&)>& counts) {
    std::optional<Picture> before;
    int changes = 0;
    const bool moved = test::waitUntil(
        [&] {
            auto now = app.screenshot();
            if (!now || !counts(*now)) return false;
            const bool changed =
                before && regionDifference(*now, *before, 120, 250, 150, 300) > 0.5;
            changes = changed ? changes + 1 : 0;
            before = now;
            return changes >= times;
        },
        180s);
    return moved ? before : std::nullopt;
}

}  // namespace

// ctest-timeout: 600
TEST_F(DanceWindowTest, TapADanceWatchItLiveMakeTheVideoAndFindItSaved) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    ASSERT_TRUE(startApp());
    test::WindowProgram& app = this->app();
    ASSERT_TRUE(openFirstDance(app));

    // The preview: the avatar is staged over the card and moves from frame to frame (three
    // changes in a row). The spinner turns there too while the dance loads: the changes count
    // once the main button ("Make the video", 56 points high, 8 above the bottom safe area of
    // 34) shows it works, in the kit's violet, which it does once the avatar is staged.
    auto mainButtonWorks = [](const Picture& picture) {
        const uint8_t* p = picture.at(40, 844 - 34 - 8 - 28);
        return std::abs(p[0] - 123) < 30 && std::abs(p[1] - 97) < 30 && std::abs(p[2] - 255) < 30;
    };
    const auto preview = cardMoves(app, 3, mainButtonWorks);
    ASSERT_TRUE(preview) << app.output();
    if (const char* folder = std::getenv("KORVANE_UI_PNG_DIR"))
        (void)test::writePicture(*preview, fs::path(folder) / "dance_window_preview.png");

    // The main button opens processing.
    ASSERT_TRUE(app.clickUntil(
        195, 844 - 34 - 8 - 28,
        [&] { return app.output().find("init ProcessingViewController") != std::string::npos; }))
        << app.clickReport() << "\n"
        << app.output();

    // Processing follows the production to the share screen, which saves the video.
    ASSERT_TRUE(app.waitForOutput("init ShareViewController", 600s)) << app.output();
    std::vector<fs::path> saved;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            saved = platform::media::PhotoLibrary::standard().videos();
            return !saved.empty();
        },
        120s))
        << app.output();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].string().starts_with(home.root().string())) << saved[0];
    auto probe = test::probeMovie(saved[0]);
    ASSERT_FALSE(probe.is_null()) << saved[0];
    EXPECT_EQ(test::probeStream(probe, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(test::probeStream(probe, "audio").value("codec_name", ""), "aac");
    EXPECT_NE(probe["format"].value("format_name", "").find("mp4"), std::string::npos);
    EXPECT_TRUE(app.running()) << app.output();

    // The share screen's close button (44 points, 12 inside the top safe area of 47 and the
    // leading edge) leads back to the catalogue, past processing and the preview.
    const size_t catalogueShown = test::analyticsEventCount("items_viewed");
    ASSERT_TRUE(app.clickUntil(
        12 + 22, 47 + 12 + 22,
        [&] { return app.output().find("deinit ShareViewController") != std::string::npos; }))
        << app.clickReport() << "\n"
        << app.output();
    EXPECT_TRUE(app.waitForOutput("deinit ProcessingViewController", 30s)) << app.output();
    EXPECT_TRUE(app.waitForOutput("deinit PreviewViewController", 30s)) << app.output();
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::analyticsEventCount("items_viewed") > catalogueShown; }, 30s));
    EXPECT_EQ(app.output().find("deinit DanceViewController"), std::string::npos);
    if (const char* folder = std::getenv("KORVANE_UI_PNG_DIR")) {
        if (auto back = app.screenshot())
            (void)test::writePicture(*back, fs::path(folder) / "dance_window_back.png");
    }
    // The catalogue is the screen under the mouse again: a click on the dance opens its
    // preview once more.
    const auto previewsOpened = [&] {
        const std::string output = app.output();
        size_t count = 0;
        for (size_t at = 0;
             (at = output.find("init DancesPreviewViewController", at)) != std::string::npos; ++at)
            if (at == 0 || output[at - 1] != 'e') ++count;  // not "deinit ..."
        return count;
    };
    EXPECT_TRUE(app.clickUntil(100, 220, [&] { return previewsOpened() >= 2; }))
        << app.clickReport() << "\n"
        << app.output();
    EXPECT_TRUE(app.running()) << app.output();
}

// A dance long enough (two minutes) for its production to be under way while processing
// follows it.
class LongDanceWindowTest : public DanceWindowTest {
  protected:
    double danceSeconds() const override { return 120.0; }

    // The files staged in the records whose names start with `movie`.
    std::vector<std::string> staged(const std::string& movie) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(records, ec)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(movie) && name.find(".staged-") != std::string::npos)
                names.push_back(name);
        }
        return names;
    }
    // Taps the main button, which hands the preview's production to processing, and waits
    // until that production's recording is under way, staged in the records.
    ::testing::AssertionResult openProcessingWhileRecording(test::WindowProgram& app) const {
        if (!app.clickUntil(195, 844 - 34 - 8 - 28, [&] {
                return app.output().find("init ProcessingViewController") != std::string::npos;
            })) {
            return ::testing::AssertionFailure() << "processing did not open\n"
                                                 << app.clickReport() << "\n"
                                                 << app.output();
        }
        if (!test::waitUntil([&] { return !staged(".scene.mp4").empty(); }, 180s))
            return ::testing::AssertionFailure() << "no recording began\n" << app.output();
        return ::testing::AssertionSuccess();
    }

    const fs::path records = platform::storage::AppFolders::current().caches / "records";
};

// Closing the window while processing follows a production cancels the production and
// removes what it staged before the app ends, as a signal does for `korvane produce`.
TEST_F(LongDanceWindowTest, ClosingTheWindowDuringAProductionLeavesNothingStaged) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    ASSERT_TRUE(startApp());
    test::WindowProgram& app = this->app();
    ASSERT_TRUE(openFirstDance(app));

    ASSERT_TRUE(openProcessingWhileRecording(app));

    EXPECT_EQ(app.close(), 0) << app.output();
    const auto left = staged(".");
    EXPECT_TRUE(left.empty()) << left.front();
    // Cancelled, not run to its end while the app waited, and the part recorded is gone.
    EXPECT_FALSE(fs::exists(records / "video.mp4")) << app.output();
    EXPECT_FALSE(fs::exists(records / "scene.mp4")) << app.output();
}

// A display that goes away while processing follows a production ends the app through the
// same end as a closed window, with a message and status 1: the production is cancelled and
// waited for, and nothing it staged is left (never a crash in exit-time destructors while its
// render threads still draw).
TEST_F(LongDanceWindowTest, LosingTheDisplayDuringAProductionEndsTheAppThroughItsOwnEnd) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    ASSERT_TRUE(startApp());
    test::WindowProgram& app = this->app();
    ASSERT_TRUE(openFirstDance(app));
    ASSERT_TRUE(openProcessingWhileRecording(app));

    loseDisplay();
    EXPECT_EQ(app.wait(), 1) << app.output();
    EXPECT_NE(app.output().find("korvane: the connection to the display :"), std::string::npos)
        << app.output();
    const auto left = staged(".");
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(fs::exists(records / "video.mp4")) << app.output();
    EXPECT_FALSE(fs::exists(records / "scene.mp4")) << app.output();
}

// A display that goes away while the preview's live scene draws beside the production it
// started ahead ends the app with status 1 and nothing staged, whatever the drawing threads
// are doing at that moment: never a crash while the process ends under them. A few times over,
// since the moment differs from run to run.
// ctest-timeout: 900
TEST_F(LongDanceWindowTest, LosingTheDisplayWhileThePreviewDrawsEndsTheAppWithoutACrash) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(startApp());
        test::WindowProgram& app = this->app();
        ASSERT_TRUE(openFirstDance(app));
        // The live scene draws (the card's middle changes) while the production started ahead
        // records.
        ASSERT_TRUE(cardMoves(app, 2, [&](const Picture&) {
            return !staged(".scene.mp4").empty();
        })) << app.output();

        loseDisplay();
        EXPECT_EQ(app.wait(), 1) << app.output();
        EXPECT_NE(app.output().find("korvane: the connection to the display :"), std::string::npos)
            << app.output();
        const auto left = staged(".");
        EXPECT_TRUE(left.empty()) << left.front();
    }
}
