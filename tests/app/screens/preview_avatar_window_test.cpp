// ctest-label: dance-screens
// The preview's avatar in a real window: korvane runs on a virtual X display of the test's own
// over the dance road's home, on which no avatar was remembered and the user has two finished
// avatars. The mouse walks the road a user takes: the dance, "Add your avatar", a finished
// avatar and "Continue"; the preview shows that avatar and "Make the video" works. Then
// "Change avatar", the avatar's remove button, "Delete" and back: the preview is as it was
// before any avatar was chosen, the dance's movie on its card. The walk runs twice in one run of
// the app, with the second avatar the second time.
//
// The places of the list's tiles and buttons come from the screens laid out headless at the
// window's size; the preview's buttons from its layout's constants. Every wait is a bounded
// poll on what the program does (its analytics events, its window); none sleeps for seconds.
// Set KORVANE_UI_PNG_DIR to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>

#include "../avatars/preset_services.h"
#include "app/avatars/avatars_view_model.h"
#include "app/avatars/screens/avatar_cells.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/core/filer.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "dance_window_home.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/storage/files.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "tests/support/analytics_events.h"
#include "tests/support/avatar_records.h"
#include "tests/support/preset_assets.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::Picture;

namespace {

// The preview at one pixel a point: the main button ("Make the video", 56 points high) 8
// points above the bottom safe area of 34, the pick-avatar button 12 points above it.
constexpr int kMainButtonY = 844 - 34 - 8 - 28;
constexpr int kPickButtonY = kMainButtonY - 28 - 12 - 28;
// Below the dance's card: the avatar's tilted portrait, the pick-avatar button and the main
// button; nothing there moves while the card plays.
constexpr int kControlsTop = 644;
constexpr int kControlsBottom = 844 - 34;

// The avatars' portraits: one colour the preview shows nowhere else.
constexpr uint32_t kPortraitColour = 0xff8c00;

// The dance's movie plays on the card above them (most of its middle is not black).
bool cardShowsTheMovie(test::WindowProgram& app) {
    auto now = app.screenshot();
    return now && now->width >= 390 && now->height >= 844 &&
           test::colourShare(*now, 60, 200, 330, 500, 0x000000, 10) < 0.5;
}

bool mainButtonWorks(const Picture& picture) {
    const uint8_t* p = picture.at(40, kMainButtonY);
    return std::abs(p[0] - 123) < 30 && std::abs(p[1] - 97) < 30 && std::abs(p[2] - 255) < 30;
}

double portraitShare(const Picture& picture) {
    return test::colourShare(picture, 0, kControlsTop - 40, 390, kControlsBottom, kPortraitColour,
                             20);
}

void keep(const std::optional<Picture>& picture, const std::string& name) {
    const char* folder = std::getenv("KORVANE_UI_PNG_DIR");
    if (folder && picture) (void)test::writePicture(*picture, fs::path(folder) / name);
}

platform::Point centreOf(ui::View& view) {
    return view.convertPointTo(view.bounds().center(), nullptr);
}

// A finished avatar of the user in the current home: its record, the preset's model and a
// portrait of one colour.
void addFinishedAvatar(const std::string& id, int64_t created, const fs::path& model) {
    test::addAvatarRecord({id, "finished", created});
    const fs::path folder = avatarsDirectory() / id;
    ASSERT_TRUE(platform::storage::createFolders(folder).ok());
    fs::copy_file(model, folder / "model_T.fbx", fs::copy_options::overwrite_existing);
    const int width = 120, height = 160;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {(kPortraitColour >> 16) & 0xff, (kPortraitColour >> 8) & 0xff,
                                     kPortraitColour & 0xff, 0xff});
    auto portrait =
        platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, width, height,
                                           pixels, platform::image::ColorSpace::deviceRGB);
    ASSERT_TRUE(portrait);
    ASSERT_TRUE(
        platform::storage::writeAtomically(folder / "thumbnail.png", *portrait->encodePNG()).ok());
}

// Where the user clicks in the avatar list after the preview, in window pixels, and how the
// delete confirmation's "Delete" button looks.
struct ListPlaces {
    platform::Point avatar;  // the first of the user's avatars (after the create tile, preset)
    platform::Point remove;  // its remove button
    platform::Point continueButton;
    platform::Point back;
    platform::Point confirm;  // "Delete"
    platform::Rect confirmBox;
    Picture confirmLook;
};

// The part of `picture` in `box` (window pixels).
Picture cropTo(const Picture& picture, const platform::Rect& box) {
    return test::cropPicture(picture, int(box.minX()), int(box.minY()), int(box.width()),
                             int(box.height()));
}

// The list laid out headless at the window's size over a screen of its own, with two finished
// avatars as the app's home has them, and its delete confirmation shown.
ListPlaces measureList(const fs::path& model) {
    test::TempHome home;
    ListPlaces places;
    addFinishedAvatar("newer", 200, model);
    addFinishedAvatar("older", 100, model);
    {
        ui::HeadlessSurface surface({.size = {390, 844}, .scale = 1});
        ui::WindowScene scene(surface.sharedWindow());
        auto navigation = ui::ViewController::create<DefaultNavigationController>(
            ui::ViewController::create<ui::ViewController>());
        scene.setRootViewController(navigation);
        surface.tick();
        auto list = ui::ViewController::create<AvatarsViewController>(
            AvatarsViewModel::make(AvatarsViewModel::Screen::afterPreview, {},
                                   test::presetAvatarServices(AvatarManager::make(nullptr))),
            AvatarsViewController::Services{});
        navigation->pushViewController(list, false);
        auto run = [&](double seconds) { test::runWindow(surface, seconds); };
        auto picture = [&](const char* name) {
            const auto file = home.root() / name;
            EXPECT_TRUE(surface.writePNG(file).ok());
            return test::readPicture(file).value_or(Picture{});
        };
        EXPECT_TRUE(test::pumpMainUntil([&] {
            run(0.1);
            return list->viewModel()->items().size() == 4;
        }));
        run(1);
        surface.window().layoutIfNeeded();
        auto cell =
            std::dynamic_pointer_cast<AvatarCell>(list->collectionView()->cellForItem({0, 2}));
        EXPECT_TRUE(cell);
        if (!cell) return places;
        places.avatar = centreOf(*cell);
        places.remove = centreOf(*cell->removeButton());
        places.continueButton = centreOf(*list->mainButton());
        EXPECT_TRUE(navigation->navigationBar()->leftView()) << "no back button";
        if (auto back = navigation->navigationBar()->leftView()) places.back = centreOf(*back);
        const Picture withoutSheet = picture("list.png");

        list->viewModel()->showDeleteAlert("newer", {});
        run(1.5);
        std::shared_ptr<BottomSheetAlertViewController> sheet;
        for (auto shown = navigation->presentedViewController(); shown && !sheet;
             shown = shown->presentedViewController()) {
            sheet = std::dynamic_pointer_cast<BottomSheetAlertViewController>(shown);
            for (const auto& child : shown->children())
                if (!sheet)
                    sheet = std::dynamic_pointer_cast<BottomSheetAlertViewController>(child);
        }
        EXPECT_TRUE(sheet) << "no delete confirmation";
        if (!sheet) return places;
        surface.window().layoutIfNeeded();
        auto& button = *sheet->firstButton();
        places.confirm = centreOf(button);
        const auto topLeft = button.convertPointTo({0, 0}, nullptr);
        places.confirmBox = {topLeft.x, topLeft.y, button.bounds().width(),
                             button.bounds().height()};
        places.confirmLook = cropTo(picture("sheet.png"), places.confirmBox);
        EXPECT_GT(test::comparePictures(cropTo(withoutSheet, places.confirmBox), places.confirmLook)
                      .meanDifference,
                  20)
            << "\"Delete\" looks like the list below it";
    }
    platform::dispatch::main().drain();
    return places;
}

// The window's picture once the preview's controls below the card have come to rest (the same
// in two screenshots in a row), at most 50 screenshots; the last one.
std::optional<Picture> controlsAtRest(test::WindowProgram& app) {
    auto strip = [](const Picture& picture) {
        return test::cropPicture(picture, 0, kControlsTop, 390, kControlsBottom - kControlsTop)
            .rgba;
    };
    std::optional<Picture> last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto shot = app.screenshot();
        if (shot && (shot->width < 390 || shot->height < 844)) shot.reset();
        if (shot && last && strip(*shot) == strip(*last)) return shot;
        if (shot) last = std::move(shot);
    }
    return last;
}

double controlsDifference(const Picture& a, const Picture& b) {
    const auto left = test::cropPicture(a, 0, kControlsTop, 390, kControlsBottom - kControlsTop);
    const auto right = test::cropPicture(b, 0, kControlsTop, 390, kControlsBottom - kControlsTop);
    return test::comparePictures(left, right).meanDifference;
}

class PreviewAvatarWindowTest : public test::DanceWindowHome {
  protected:
    void SetUp() override {
        DanceWindowHome::SetUp();
        if (HasFatalFailure()) return;
        // No avatar remembered: the preview opens with none.
        ASSERT_TRUE(platform::storage::UserDefaults::standard()
                        .remove(LastAvatarModelGetter::keyLastAddedAvatarModelKey)
                        .ok());
    }

    test::PresetAssets assets{home.root() / "assets"};
};

}  // namespace

// ctest-timeout: 600
TEST_F(PreviewAvatarWindowTest, AnAvatarChosenThenDeletedLeavesThePreviewWithoutOne) {
    ASSERT_EQ(test::windowToolsProblem(), "");
    const ListPlaces list = measureList(assets.avatar());
    if (HasFailure()) return;
    addFinishedAvatar("newer", 200, assets.avatar());
    addFinishedAvatar("older", 100, assets.avatar());
    ASSERT_TRUE(startApp());
    test::WindowProgram& app = this->app();
    ASSERT_TRUE(openFirstDance(app));

    // The preview without an avatar: the dance's movie, "Add your avatar", no portrait, the
    // main button off.
    ASSERT_TRUE(test::waitUntil([&] { return cardShowsTheMovie(app); })) << app.output();
    const auto launch = controlsAtRest(app);
    ASSERT_TRUE(launch);
    keep(launch, "preview_avatar_window_none.png");
    ASSERT_FALSE(mainButtonWorks(*launch));
    ASSERT_LT(portraitShare(*launch), 0.001);

    auto count = test::analyticsEventCount;
    auto clickUntilEvent = [&](platform::Point at, const char* event,
                               test::WindowProgram::Seconds patience = 2s) {
        const size_t before = count(event);
        return app.clickUntil(
            int(at.x), int(at.y), [&] { return count(event) > before; }, patience);
    };
    // A click whose repeat would land on the screen below once this one has led on (the
    // preview's "Make the video" or its back button) waits long for its event.
    const auto once = 60s;
    for (const char* avatar : {"newer", "older"}) {
        SCOPED_TRACE(avatar);
        // "Add your avatar", the avatar (the first of the user's: the newest left) and
        // "Continue", back to the preview.
        ASSERT_TRUE(clickUntilEvent({195, kPickButtonY}, "avatars_viewed"))
            << app.clickReport() << "\n"
            << app.output();
        ASSERT_TRUE(clickUntilEvent(list.avatar, "did_tap_avatar_cell"))
            << app.clickReport() << "\n"
            << app.output();
        const size_t previewShown = count("preview_screen_viewed");
        ASSERT_TRUE(clickUntilEvent(list.continueButton, "did_select_item", once))
            << app.clickReport() << "\n"
            << app.output();
        ASSERT_TRUE(test::waitUntil([&] { return count("preview_screen_viewed") > previewShown; }))
            << app.output();
        std::optional<Picture> chosen;
        ASSERT_TRUE(test::waitUntil([&] {
            chosen = controlsAtRest(app);
            return chosen && mainButtonWorks(*chosen) && portraitShare(*chosen) > 0.01;
        })) << app.output();
        keep(chosen, std::string("preview_avatar_window_chosen_") + avatar + ".png");

        // "Change avatar", the avatar's remove button, "Delete" and back.
        ASSERT_TRUE(clickUntilEvent({195, kPickButtonY}, "avatars_viewed"))
            << app.clickReport() << "\n"
            << app.output();
        ASSERT_TRUE(app.clickUntil(int(list.remove.x), int(list.remove.y),
                                   [&] {
                                       auto shot = app.screenshot();
                                       if (!shot || shot->width < 390 || shot->height < 844)
                                           return false;
                                       return test::comparePictures(cropTo(*shot, list.confirmBox),
                                                                    list.confirmLook)
                                                  .meanDifference < 6;
                                   }))
            << app.clickReport() << "\n"
            << app.output();
        keep(app.screenshot(), std::string("preview_avatar_window_confirm_") + avatar + ".png");
        ASSERT_TRUE(clickUntilEvent(list.confirm, "did_remove_item", once))
            << app.clickReport() << "\n"
            << app.output();
        const size_t listShown = count("preview_screen_viewed");
        ASSERT_TRUE(app.clickUntil(
            int(list.back.x), int(list.back.y),
            [&] { return count("preview_screen_viewed") > listShown; }, once))
            << app.clickReport() << "\n"
            << app.output();

        // The preview is as before any avatar was chosen, once it has come to rest: two equal
        // pictures in a row say so only while the app draws, and a loaded machine may leave it
        // a while without drawing in the middle of the way back.
        std::optional<Picture> after;
        test::waitUntil([&] {
            after = controlsAtRest(app);
            return after && !mainButtonWorks(*after) && portraitShare(*after) < 0.001 &&
                   controlsDifference(*after, *launch) < 2.0;
        });
        ASSERT_TRUE(after);
        EXPECT_FALSE(mainButtonWorks(*after)) << "\"Make the video\" still works";
        EXPECT_LT(portraitShare(*after), 0.001) << "the deleted avatar's portrait still shows";
        EXPECT_LT(controlsDifference(*after, *launch), 2.0)
            << "the controls differ from the preview without an avatar";
        EXPECT_TRUE(test::waitUntil([&] { return cardShowsTheMovie(app); }, 60s))
            << "the dance's movie does not play on the card again";
        keep(app.screenshot(), std::string("preview_avatar_window_deleted_") + avatar + ".png");
        if (HasFailure()) return;
    }
    EXPECT_TRUE(app.running()) << app.output();
}
