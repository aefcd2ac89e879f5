// ctest-label: dance-screens
// The preview screen in a headless window with the preset avatar and the shipped dances: the
// layout, the avatar staged and rendered live over the centred card, the pager snapping under
// real drags, mute, the main button's wait and hand-over, the screen without an avatar, and
// a picture of it (build/screens/preview.png).
#include "app/screens/preview_view_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <typeinfo>

#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/dance_preview_cell.h"
#include "app/screens/dance_scene_stage.h"
#include "app/screens/dances_preview_view_controller.h"
#include "app/screens/preview_view_model.h"
#include "app/screens/processing_view_model.h"
#include "app/ui/headings.h"
#include "app/ui/spinner_view_controller.h"
#include "app/ui/theme_button.h"
#include "platform/dispatch/main_loop.h"
#include "platform/scene/node.h"
#include "platform/storage/app_folders.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/media/player.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "screens_test_support.h"
#include "tests/support/preset_assets.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using namespace std::chrono_literals;
using korvane::test::EventLog;
using Key = PeAnalytics::PropertyKey;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

const char* kShipped[] = {"korvane_groove", "korvane_sway", "korvane_bounce"};

fs::path shippedFile(const std::string& kind, const std::string& name, const std::string& ext) {
    return test::shippedDanceFile(kind, name, ext);
}

class ScreenAfterPreview : public ui::ViewController {};

class PreviewScreenTest : public ::testing::Test {
  protected:
    // Six cards: the three shipped dances twice, all prepared in the screen's store.
    PreviewScreenTest() {
        auto items = store->itemDictionary.get();
        for (int index = 0; index < 6; ++index) {
            const std::string name = kShipped[index % 3];
            DanceModel dance = test::makeDance(name, {{Key::dance_name, name}},
                                               shippedFile("preview", name, ".mp4"));
            dances.push_back(dance);
            ParsedDanceModel parsed;
            parsed.id = name;
            parsed.previewURL = shippedFile("preview", name, ".mp4");
            parsed.animationURL = assets.dance(name);
            parsed.soundUrl = shippedFile("sound", name, ".mp4");
            parsed.backgroundImage =
                platform::image::Image::load(shippedFile("cover", name, ".png")).value();
            parsed.sceneParameters = test::shippedStaging();
            items.insert_or_assign(dance, parsed);
        }
        store->itemDictionary = items;
        navigation = ui::ViewController::create<DefaultNavigationController>(
            ui::ViewController::create<ScreenAfterPreview>());
        windowScene.setRootViewController(navigation);
        surface.tick();
    }

    // Pushes the preview of dance `selected`, with the preset avatar or without one.
    void open(size_t selected, bool withAvatar = true) {
        if (withAvatar) {
            avatar = AvatarModel::preset(test::PresetAssets::kAvatarName);
            auto object = VirtualObject::make(assets.avatar());
            object->load();  // the app loads the selected avatar at start-up
            node = object;
        }
        PreviewViewModel::Services services;
        services.avatarModel = avatar.publisher();
        services.virtualObject = node.publisher();
        services.log = events.sink();
        services.startProduction = [this](VideoGenerationModel&) { ++productionsStarted; };
        services.cancelProduction = [this](VideoGenerationModel&) { ++productionsCancelled; };
        services.dataStore = store;
        model = PreviewViewModel::make(dances[selected],
                                       SelectionType<std::vector<DanceModel>>::main(dances),
                                       {{Key::screen_name, std::string("catalogue")}}, services);
        PreviewViewController::Screens screens;
        screens.processing = [this](std::shared_ptr<ProcessingViewModel> next) {
            processing.push_back(next);
            return ui::ViewController::create<ScreenAfterPreview>();
        };
        screen = ui::ViewController::create<PreviewViewController>(model, screens);
        navigation->pushViewController(screen, false);
        run(0.05);
    }
    DancesPreviewViewController& pager() { return *screen->dancePreviewVC(); }

    // Steps the window's clock (animations, scrolling) while the main loop turns.
    void run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            surface.advance(1.0 / 60);
            // Not drain(): the cards' scene views keep handing over frames.
            test::runQueuedMainTasks();
        }
        surface.tick();
    }
    // Turns the main loop, the window's clock following, until `done`. The bound is for a
    // loaded machine (a full test run beside other builds): a quick run never waits for it.
    bool waitFor(const std::function<bool()>& done) {
        return test::runWindowUntil(surface, done, 120s);
    }
    // Whether the spinner covers the screen (it takes every touch while it does).
    bool spinnerShown() const {
        return screen && screen->spinner() && screen->spinner()->isViewLoaded() &&
               screen->spinner()->view()->superview();
    }
    // Waits until the avatar is staged, its scene has reached the screen and the screen shows
    // what follows from it: the scene instead of the movie, the main button ready, the sound,
    // and the spinner gone. The screen hears the model's state a main-loop turn or two after
    // the model (the spinner leaves on a turn of its own): each is read from the screen itself.
    bool waitForScene(uint64_t frames = 2) {
        return waitFor([&] {
            return !model->sceneViewIsHidden.get() &&
                   pager().sceneView()->deliveredFrameCount() >= frames &&
                   !pager().view()->isHidden() && screen->videoVC()->view()->isHidden() &&
                   screen->mainButton()->isEnabled() && pager().soundPlayer() != nullptr &&
                   !spinnerShown();
        });
    }
    void tap(platform::Point at) {
        // Kept for a failure message: a tap the screen did not hear names what took it.
        auto hit = surface.window().hitTest(at, nullptr);
        lastTap = !hit ? std::string("nothing")
                  : spinnerShown() && screen->spinner()->view() == hit
                      ? std::string("the spinner")
                      : std::string(typeid(*hit).name());
        surface.window().sendTouch(1, ui::TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(1, ui::TouchPhase::ended, at);
        run(0.05);
    }
    // A finger on the strip from `fromX` to `toX` in `steps` moves of 1/60 s; `hold` keeps it
    // still before lifting, so it lifts without speed. Then the strip comes to rest.
    void drag(double fromX, double toX, int steps, bool hold) {
        auto& window = surface.window();
        const double y = windowFrame(*pager().view()).center().y;
        window.sendTouch(2, ui::TouchPhase::began, {fromX, y});
        for (int step = 1; step <= steps; ++step) {
            surface.advance(1.0 / 60);
            window.sendTouch(2, ui::TouchPhase::moved, {fromX + (toX - fromX) * step / steps, y});
        }
        if (hold) {
            for (int still = 0; still < 6; ++still) {
                surface.advance(1.0 / 60);
                window.sendTouch(2, ui::TouchPhase::moved, {toX, y});
            }
        }
        window.sendTouch(2, ui::TouchPhase::ended, {toX, y});
        run(1.5);
    }
    static platform::Rect windowFrame(ui::View& view) {
        return view.convertRectTo(view.bounds(), nullptr);
    }
    // Card n rests at x = 350 n − 26 on a 390-point screen.
    static double restingOffset(int card) { return 350.0 * card - 26; }

    test::TempHome home;
    test::PresetAssets assets{home.root() / "assets"};
    ui::HeadlessSurface surface;
    ui::WindowScene windowScene{surface.sharedWindow()};
    std::shared_ptr<DataStore> store = DataStore::make();
    std::vector<DanceModel> dances;
    platform::reactive::Published<std::optional<AvatarModel>> avatar;
    platform::reactive::Published<std::shared_ptr<VirtualObject>> node;
    EventLog events;
    int productionsStarted = 0;
    int productionsCancelled = 0;
    std::vector<std::shared_ptr<ProcessingViewModel>> processing;
    std::shared_ptr<DefaultNavigationController> navigation;
    std::shared_ptr<PreviewViewModel> model;
    std::shared_ptr<PreviewViewController> screen;
    std::string lastTap;  // what the last tap began on
};

}  // namespace

// With the preset avatar: the screen's frames, the avatar staged on the pager's own copy of
// its node under "animationKey", the live scene over the centred card instead of the movie,
// the dance's sound, and the picture.
TEST_F(PreviewScreenTest, TheAvatarDancesLiveOnTheCentredCard) {
    open(1);
    ASSERT_TRUE(waitForScene()) << "no scene reached the screen";

    // The layout from the bottom up: main button, pick button, then the 4:3 container.
    const auto safe = surface.window().safeAreaInsets();
    const auto mainButton = windowFrame(*screen->mainButton());
    const auto pick = windowFrame(*screen->pickImageButton());
    const auto container = windowFrame(*screen->mainContainerView());
    EXPECT_EQ(mainButton, (platform::Rect{16, 844 - safe.bottom - 8 - 56, 358, 56}));
    EXPECT_EQ(pick, (platform::Rect{16, mainButton.minY() - 12 - 56, 358, 56}));
    EXPECT_DOUBLE_EQ(container.maxY(), pick.minY() - 40);
    EXPECT_DOUBLE_EQ(container.size.width, 390);
    EXPECT_NEAR(container.size.height, 358 * 4.0 / 3, 0.01);
    EXPECT_EQ(windowFrame(*screen->videoVC()->view()).size.width, 358);
    // The thumbnail: 56 × 80, its bottom 12 above the pick button's, tilted.
    const auto thumbnail = screen->selectedAvatarView();
    EXPECT_FALSE(thumbnail->isHidden());
    EXPECT_DOUBLE_EQ(thumbnail->bounds().size.width, 56);
    EXPECT_DOUBLE_EQ(thumbnail->center().y, pick.maxY() - 12 - 40);
    EXPECT_TRUE(thumbnail->imageView()->image().has_value());
    // The centred card, 338 wide, and the scene's window over it.
    auto card =
        std::dynamic_pointer_cast<DancePreviewCell>(pager().collectionView()->cellForItem({0, 1}));
    ASSERT_TRUE(card);
    const auto cardFrame = windowFrame(*card);
    EXPECT_NEAR(cardFrame.origin.x, 26, 0.01);
    EXPECT_NEAR(cardFrame.size.width, 338, 0.01);
    EXPECT_NEAR(cardFrame.size.height, 338 * 4.0 / 3, 0.01);
    const auto sceneWindow = windowFrame(*pager().sceneContainerView());
    EXPECT_NEAR(sceneWindow.origin.x, cardFrame.origin.x, 0.01);
    EXPECT_NEAR(sceneWindow.origin.y, cardFrame.origin.y, 0.01);
    EXPECT_NEAR(pager().sceneView()->bounds().size.height, 338 * 16.0 / 9, 0.01);
    ASSERT_TRUE(waitFor([&] { return card->danceModel().has_value(); }));
    EXPECT_EQ(card->danceModel()->id, "korvane_sway");

    // The scene, not the movie; no spinner; the main button ready.
    ASSERT_TRUE(waitFor([&] { return screen->videoVC()->isStopped; }));
    EXPECT_FALSE(pager().view()->isHidden());
    EXPECT_TRUE(screen->videoVC()->view()->isHidden());
    EXPECT_TRUE(screen->mainButton()->isEnabled());
    EXPECT_EQ(screen->pickImageButton()->title(ui::ControlState::normal),
              platform::system::localized("previewChangeAvatar"));
    EXPECT_TRUE(screen->videoVC()->isStopped);
    ASSERT_TRUE(pager().soundPlayer());
    EXPECT_EQ(pager().soundPlayer()->currentItem()->file(),
              shippedFile("sound", "korvane_sway", ".mp4"));
    EXPECT_FLOAT_EQ(pager().soundPlayer()->volume(), 1);
    EXPECT_EQ(productionsStarted, 1);

    // What the render thread staged: the pager's own copy of the avatar, its bones dancing
    // under "<track>-animationKey".
    std::atomic<bool> looked{false};
    const VirtualObject* staged = nullptr;
    fs::path stagedModel;
    bool hasAnimation = false;
    auto stage = pager().stage();
    pager().sceneView()->perform([&, stage](platform::scene::Scene& scene) {
        staged = stage->sceneView()->object().get();
        stagedModel =
            stage->sceneView()->object() ? stage->sceneView()->object()->modelURL() : fs::path();
        scene.rootNode()->enumerateHierarchy([&](platform::scene::Node& node) {
            for (const auto& key : node.animationKeys())
                if (key.ends_with(std::string("-") + DanceSceneStage::animationKey))
                    hasAnimation = true;
        });
        looked = true;
    });
    ASSERT_TRUE(waitFor([&] { return looked.load(); }));
    EXPECT_EQ(stagedModel, assets.avatar());
    EXPECT_NE(staged, node.get().get());
    EXPECT_NE(staged, model->videoGenerationModelOfCurrentPreparedScene()
                          ->videoGenerationInfo()
                          .preparedScene.virtualObject.get());
    EXPECT_TRUE(hasAnimation);

    run(0.6);  // the card's picture fades in
    fs::create_directories("screens");
    EXPECT_TRUE(surface.writePNG("screens/preview.png"));
}

// Real drags on the strip come to rest on whole cards (from the current offset, with a bonus
// for fast flicks), and the card at rest becomes the selected dance. The cards' scene views draw
// all along, and a ThreadSanitizer build takes each of their frames many times slower: minutes
// there on a loaded machine, seconds elsewhere.
// ctest-timeout: 600
TEST_F(PreviewScreenTest, TheStripSnapsToWholeCards) {
    open(0);
    ASSERT_TRUE(waitForScene());  // the strip shows once the avatar is staged
    auto& strip = *pager().collectionView();
    EXPECT_NEAR(strip.contentOffset().x, restingOffset(0), 0.01);
    EXPECT_EQ(strip.contentInset().left, 26);

    struct Case {
        const char* what;
        int fromCard;
        double fingerMove;  // points, negative to the left
        int steps;
        bool hold;
        int restsOn;
    };
    const Case cases[] = {
        {"a slow drag past half a card", 0, -230, 12, true, 1},
        {"a slow drag short of half a card", 1, -150, 10, true, 1},
        {"a quick short flick to the left", 1, -60, 4, false, 2},
        {"a quick short flick to the right", 2, 60, 4, false, 1},
        {"a fast flick skips two more cards", 0, -400, 3, false, 4},
    };
    for (const auto& c : cases) {
        strip.setContentOffset({restingOffset(c.fromCard), 0});
        run(0.05);
        drag(300, 300 + c.fingerMove, c.steps, c.hold);
        EXPECT_NEAR(strip.contentOffset().x, restingOffset(c.restsOn), 0.5) << c.what;
        test::runQueuedMainTasks();
        EXPECT_EQ(model->selectedDance.get(), dances[c.restsOn]) << c.what;
    }
    EXPECT_GE(events.of(PeAnalytics::Event::did_scroll_to_dance).size(), std::size(cases));
}

// The card's mute control silences the dance's sound and shows the muted icon on the cards;
// a second tap brings the sound back.
TEST_F(PreviewScreenTest, TheCardMutesAndUnmutesTheDance) {
    open(0);
    ASSERT_TRUE(waitForScene());
    ASSERT_TRUE(pager().soundPlayer());
    auto card =
        std::dynamic_pointer_cast<DancePreviewCell>(pager().collectionView()->cellForItem({0, 0}));
    ASSERT_TRUE(card);

    tap(windowFrame(*card).center());
    ASSERT_TRUE(waitFor([&] { return card->soundView()->isVideoMuted(); }))
        << "the tap began on " << lastTap;
    EXPECT_TRUE(model->isVideoMuted.get());
    EXPECT_FLOAT_EQ(pager().soundPlayer()->volume(), 0);
    auto clicks = events.of(PeAnalytics::Event::sound_button_clicked);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].properties.at(Key::status), PeAnalytics::Value(true));

    tap(windowFrame(*card).center());
    ASSERT_TRUE(waitFor([&] { return !card->soundView()->isVideoMuted(); }));
    EXPECT_FLOAT_EQ(pager().soundPlayer()->volume(), 1);
}

// The main button shows the spinner until the scene is there, then pushes the processing
// screen with the production already under way; leaving mutes and stops the movie.
TEST_F(PreviewScreenTest, TheMainButtonHandsTheRunningProductionOver) {
    open(2);
    ASSERT_TRUE(waitForScene());
    auto production = model->videoGenerationModelOfCurrentPreparedScene();
    ASSERT_TRUE(production);

    tap(windowFrame(*screen->mainButton()).center());
    ASSERT_TRUE(waitFor([&] { return !processing.empty(); })) << "the tap began on " << lastTap;
    ASSERT_EQ(processing.size(), 1u);
    EXPECT_EQ(processing[0]->videoGeneration(), production);
    EXPECT_EQ(productionsStarted, 1);
    EXPECT_EQ(productionsCancelled, 0);
    run(0.6);
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreenAfterPreview>(navigation->topViewController()));
    ASSERT_TRUE(screen->spinner());
    EXPECT_FALSE(screen->spinner()->view()->superview());
    EXPECT_FALSE(model->viewIsAppeared.get());
    EXPECT_TRUE(model->isVideoMuted.get());
}

// A dance that cannot be prepared: the spinner ends with an alert, not never.
TEST_F(PreviewScreenTest, AFailedDanceEndsTheSpinnerWithAnAlert) {
    dances[0] = test::makeUnpreparableDance("broken");
    open(0);
    // The avatar's thumbnail starts the spinner; the dance fails: an alert, and no spinner.
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() != nullptr; }));
    EXPECT_FALSE(model->loading.get());
    run(0.1);
    ASSERT_TRUE(screen->spinner());
    EXPECT_FALSE(screen->spinner()->view()->superview());
    EXPECT_TRUE(model->alert.get().has_value());
    EXPECT_TRUE(processing.empty());
}

// Without an avatar the movie of the dance loops with its mute control, the strip stays
// hidden, the main button is off and the pick button asks for an avatar.
TEST_F(PreviewScreenTest, WithoutAnAvatarTheMoviePlays) {
    open(0, false);
    ASSERT_TRUE(waitFor([&] {
        return !screen->videoVC()->isStopped && !screen->videoVC()->view()->isHidden() &&
               !screen->pickImageButton()->title(ui::ControlState::normal).value_or("").empty();
    }));
    EXPECT_EQ(screen->videoVC()->mainURL, shippedFile("preview", "korvane_groove", ".mp4"));
    EXPECT_TRUE(screen->videoVC()->enableLooping);
    EXPECT_TRUE(pager().view()->isHidden());
    EXPECT_FALSE(screen->videoVC()->view()->isHidden());
    EXPECT_FALSE(screen->mainButton()->isEnabled());
    EXPECT_TRUE(screen->selectedAvatarView()->isHidden());
    EXPECT_EQ(screen->pickImageButton()->title(ui::ControlState::normal),
              platform::system::localized("previewAddAvatar"));
    // The movie's own mute control.
    tap(windowFrame(*screen->videoVC()->view()).center());
    ASSERT_TRUE(waitFor([&] {
        return screen->videoVC()->soundView()->isVideoMuted() && screen->videoVC()->isMainMuted;
    }));
    EXPECT_TRUE(screen->videoVC()->isMainMuted);
    EXPECT_TRUE(screen->videoVC()->soundView()->isVideoMuted());
}
