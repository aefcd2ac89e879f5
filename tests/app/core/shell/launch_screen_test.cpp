// ctest-label: shell
#include <gtest/gtest.h>

#include <algorithm>

#include "app/avatars/avatar_available_models.h"
#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/named_colors.h"
#include "app/core/palette.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/core/shell/launch_screen.h"
#include "app/engagement/screens/onboarding.h"
#include "app/engagement/screens/onboarding_page.h"
#include "app/engagement/screens/review_dialog.h"
#include "app/ui/dotted_view.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "app/ui/video_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/user_defaults.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/screens/alert_controller.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "tests/support/avatar_records.h"
#include "tests/support/startup_home.h"

using namespace korvane;
using platform::storage::UserDefaults;
namespace ui = platform::ui;

namespace {

// A bare controller used wherever a screen's content doesn't matter. It also serves as the maker
// passed to the tab factories.
std::shared_ptr<ui::ViewController> plainScreen() {
    return ui::ViewController::create<ui::ViewController>();
}

// Three factories in the order Dance, Avatars, Settings, each building a plain screen.
std::vector<std::shared_ptr<const TabFactory>> plainTabs() {
    return {std::make_shared<TabItem::Dance>(plainScreen),
            std::make_shared<TabItem::Avatars>(plainScreen),
            std::make_shared<TabItem::Settings>(plainScreen)};
}

// A window with the launch screen as its root, on a virtual clock; the launch steps are
// recorded, the sign-in answers when the test says so.
class LaunchTest : public ::testing::Test {
  protected:
    // Replaces the shared coordinator's makers. The tab bar is built from plainTabs, and each web
    // screen only records its address in `opened`. The previous makers are saved first so TearDown
    // can put them back; the coordinator is process-wide, so later tests would otherwise inherit
    // these.
    void SetUp() override {
        savedMakers_ = ServiceLocator::shared().coordinator()->makers();
        VCCoordinator::Makers makers;
        makers.tabBar = [] {
            return ui::ViewController::create<DefaultTabBarController>(plainTabs());
        };
        makers.webScreen = [this](const std::string& address) {
            opened.push_back(address);
            return plainScreen();
        };
        ServiceLocator::shared().coordinator()->setMakers(makers);
    }
    void TearDown() override { ServiceLocator::shared().coordinator()->setMakers(savedMakers_); }

    // The mute state lives in the fixture's `muted`, which starts true. Attribution events land in
    // `steps` with the prefix "attribution ", so tests can count them. resourcePath never fails
    // and builds "/videos/<name>.<ext>"; for example onboarding_0 with mp4 gives
    // "/videos/onboarding_0.mp4".
    OnboardingServices onboardingServices() {
        OnboardingServices services{.defaults = UserDefaults::standard()};
        services.isVideoMuted = [this] { return muted; };
        services.setVideoMuted = [this](bool on) { muted = on; };
        services.reportAttribution = [this](const std::string& event) {
            steps.push_back("attribution " + event);
        };
        services.presentMainTabBar = [](ui::ViewController& from) {
            ServiceLocator::shared().coordinator()->presentMainTabBar(from);
        };
        services.resourcePath = [](const std::string& name, const std::string& extension) {
            return std::optional<std::filesystem::path>("/videos/" + name + "." + extension);
        };
        return services;
    }

    // Every start step only records its name. The sign-in records "signIn" and keeps its
    // completion without calling it, so the test decides when and whether the sign-in answers.
    // makeOnboarding keeps the logic in `onboarding` so tests can read its index.
    InitialVC::Services launchServices() {
        InitialVC::Services services{.defaults = UserDefaults::standard()};
        // The step is copied into the inner closure, so each returned function pushes its own name
        // long after record has returned.
        auto record = [this](std::string step) { return [this, step] { steps.push_back(step); }; };
        services.startAvatarAvailableModels = record("avatars.startListen");
        services.startSelectedAvatarModel = record("selected.startListen+load");
        services.signInAnonymously = [this](std::function<void()> completion) {
            steps.push_back("signIn");
            signedIn = std::move(completion);
        };
        services.clearCatalogueListeners = record("catalogue.clearListeners");
        services.startCatalogueListeners = record("catalogue.startListening");
        services.startAvatarUploader = record("uploader.start");
        services.makeOnboarding = [this] {
            steps.push_back("onboarding");
            onboarding = std::make_shared<OnboardingLogic>(onboardingServices());
            return ui::ViewController::create<OnboardingVC>(onboarding);
        };
        services.presentMainTabBar = [this](ui::ViewController& from) {
            steps.push_back("mainTabBar");
            ServiceLocator::shared().coordinator()->presentMainTabBar(from);
        };
        return services;
    }

    // The root is set before settle so that any work started when the screen appears runs during
    // the settling frames.
    void launch() {
        root = ui::ViewController::create<InitialVC>(launchServices());
        scene.setRootViewController(root);
        settle();
    }
    // Advances the virtual clock in 1/60 s frames and drains the main queue after each one. The
    // default of 0.5 s gives about 30 frames.
    void settle(double seconds = 0.5) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            surface.advance(1.0 / 60);
            platform::dispatch::main().drain();
        }
    }
    // What the window shows on top.
    std::shared_ptr<ui::ViewController> top() {
        // Follows the presented chain from the root to the last presented controller. The root
        // itself is returned when nothing is presented.
        std::shared_ptr<ui::ViewController> current = scene.rootViewController();
        while (current && current->presentedViewController()) {
            current = current->presentedViewController();
        }
        return current;
    }
    // Unwraps a navigation controller to its top screen. Returns null when the shown screen is not
    // an onboarding page.
    std::shared_ptr<DefaultOnboardingVC> visiblePage() {
        auto shown = top();
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(shown)) {
            shown = navigation->topViewController();
        }
        return std::dynamic_pointer_cast<DefaultOnboardingVC>(shown);
    }
    // Null unless the top screen is a navigation controller holding a DefaultTabBarController.
    std::shared_ptr<DefaultTabBarController> shownTabBar() {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(top());
        return navigation ? navigation->first<DefaultTabBarController>() : nullptr;
    }
    // Layout runs first so the view's bounds and position are current. The centre is converted to
    // window coordinates (target nullptr), then touch 1 begins and ends 0.05 s later, and settle
    // lets the resulting work run.
    void tap(ui::View& view) {
        surface.window().layoutIfNeeded();
        platform::Point at = view.convertPointTo(view.bounds().center(), nullptr);
        surface.window().sendTouch(1, ui::TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(1, ui::TouchPhase::ended, at);
        settle();
    }
    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& record : home.analytics->records("event")) names.push_back(record["name"]);
        return names;
    }

    test::StartupHome home;
    ui::HeadlessSurface surface;
    // Built from the surface's window, so it must be declared after surface.
    ui::WindowScene scene{surface.sharedWindow()};
    std::shared_ptr<InitialVC> root;
    std::shared_ptr<OnboardingLogic> onboarding;
    std::vector<std::string> steps;
    std::vector<std::string> opened;
    // Holds the sign-in completion kept by launchServices. It stays empty until the launch screen
    // asks to sign in.
    std::function<void()> signedIn;
    bool muted = true;

  private:
    // The coordinator's makers from before SetUp, restored in TearDown.
    VCCoordinator::Makers savedMakers_;
};

}  // namespace

// With the onboarding flag set, the two avatar steps and the sign-in request run first, and the
// tab bar follows without waiting. Only after the completion is called are the three catalogue and
// uploader steps appended, starting at index 4.
TEST_F(LaunchTest, TheCatalogueAndUploaderStartOnlyOnceTheSignInHasAnswered) {
    ASSERT_TRUE(UserDefaults::standard().set("alreradyPastOnboarding", true).ok());
    launch();
    // The screen did not wait for the sign-in: the tab bar is up already.
    EXPECT_EQ(steps, (std::vector<std::string>{"avatars.startListen", "selected.startListen+load",
                                               "signIn", "mainTabBar"}));
    ASSERT_TRUE(signedIn);
    signedIn();  // the same steps follow a failed sign-in: its result is not read
    EXPECT_EQ(std::vector<std::string>(steps.begin() + 4, steps.end()),
              (std::vector<std::string>{"catalogue.clearListeners", "catalogue.startListening",
                                        "uploader.start"}));
}

// The root is replaced and released before the stored completion is called. The step count stays
// the same, so a late sign-in answer adds no catalogue or uploader steps once the screen is gone.
TEST_F(LaunchTest, ASignInThatAnswersAfterTheScreenIsGoneStartsNothing) {
    ASSERT_TRUE(UserDefaults::standard().set("alreradyPastOnboarding", true).ok());
    launch();
    scene.setRootViewController(plainScreen());
    root.reset();
    settle();
    const auto before = steps.size();
    signedIn();
    EXPECT_EQ(steps.size(), before);
}

// Wraps the registry's real sign-in so it is still recorded. The test then pumps the main loop
// until the last step is uploader.start, which requires the real completion to arrive there.
TEST_F(LaunchTest, TheRealSignInAnswersOnTheMainLoopAndTheStepsFollow) {
    ASSERT_TRUE(UserDefaults::standard().set("alreradyPastOnboarding", true).ok());
    auto services = launchServices();
    auto app = fromRegistry<InitialVC::Services>();
    services.signInAnonymously = [this, real = app.signInAnonymously](std::function<void()> done) {
        steps.push_back("signIn");
        real(std::move(done));
    };
    root = ui::ViewController::create<InitialVC>(services);
    scene.setRootViewController(root);
    EXPECT_TRUE(test::pumpMainUntil([&] { return steps.back() == "uploader.start"; }));
}

// The launch screen is the registry's first user: the order in which it reads its services
// is the order in which they come into being.
TEST(LaunchRegistryTest, TheLaunchScreenBringsItsServicesIntoBeingInItsOwnOrder) {
    // The shared locator is reset first, so madeServices lists only what this one build created.
    test::StartupHome home;
    ServiceLocator::resetSharedForTesting();
    {
        auto services = fromRegistry<InitialVC::Services>();
        const auto made = ServiceLocator::shared().madeServices();
        auto at = [&](const std::string& name) {
            return std::find(made.begin(), made.end(), name) - made.begin();
        };
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made.front(), "tabsQuery");
        EXPECT_LT(at("tabsQuery"), at("avatarUploader"));
        EXPECT_LT(at("avatarUploader"), at("avatarAvailableModels"));
        EXPECT_LT(at("avatarAvailableModels"), at("selectedAvatarModelManager"));
        // at returns made.size() for a name it cannot find, so this check passes only if
        // selectedAvatarModelManager was made.
        EXPECT_LT(at("selectedAvatarModelManager"), std::ptrdiff_t(made.size()));
        // The uploader brought the avatar store with it, ahead of the lists that read it.
        EXPECT_LT(at("avatarManager"), at("avatarUploader"));
    }
    ServiceLocator::resetSharedForTesting();  // nothing of this home outlives the test
}

// The registry belongs to its home: one home after another (as the tests of one program
// have them) each gets services of its own, never lists that follow an earlier home's store.
TEST(LaunchRegistryTest, EachHomeHasARegistryOfItsOwn) {
    // True when any listed avatar has the given identifier.
    auto lists = [](const std::shared_ptr<AvatarAvailableModels>& available,
                    const std::string& id) {
        const auto items = available->items();
        return std::any_of(items.begin(), items.end(),
                           [&](const AvatarModel& avatar) { return avatar.identifier == id; });
    };
    {
        // Scoped so the first home is destroyed before the second one is created.
        test::StartupHome first;
        test::addAvatarRecord({"first_home_avatar", std::string("finished")});
        auto available = ServiceLocator::shared().avatarAvailableModels();
        available->startListen();
        ASSERT_TRUE(test::pumpMainUntil([&] { return lists(available, "first_home_avatar"); }));
    }
    test::StartupHome second;
    test::addAvatarRecord({"second_home_avatar", std::string("finished")});
    auto available = ServiceLocator::shared().avatarAvailableModels();
    available->startListen();
    // Waits for the first non-empty list before draining once more and checking which avatars it
    // holds.
    ASSERT_TRUE(test::pumpMainUntil([&] { return !available->items().empty(); }));
    platform::dispatch::main().drain();  // the store's records follow its first list at once
    EXPECT_TRUE(lists(available, "second_home_avatar"));
    EXPECT_FALSE(lists(available, "first_home_avatar"));
}

// Without the flag, the onboarding appears. Each of the three taps advances one page, and the flag
// stays unset (nullopt) until the last tap sets it to true. The completion attribution is sent
// exactly once, and the tab bar that follows holds three controllers.
TEST_F(LaunchTest, TheFirstRunShowsOnboardingAndItsLastPageOpensTheTabBar) {
    launch();
    ASSERT_EQ(steps.back(), "onboarding");
    for (int page = 0; page < 3; ++page) {
        auto shown = visiblePage();
        ASSERT_NE(shown, nullptr) << page;
        EXPECT_EQ(shown->viewModel()->index, page);
        EXPECT_EQ(onboarding->currentIndex(), page);
        EXPECT_EQ(UserDefaults::standard().boolean("alreradyPastOnboarding"), std::nullopt);
        tap(*shown->mainButton());
    }
    EXPECT_EQ(UserDefaults::standard().boolean("alreradyPastOnboarding"), true);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "attribution af_onboarding_completed"), 1);
    auto tabBar = shownTabBar();
    ASSERT_NE(tabBar, nullptr);
    EXPECT_EQ(tabBar->viewControllers().size(), 3u);

    std::vector<std::string> screens;
    // Keeps only the onboarding screen-view events, in the order they were recorded, one per page.
    for (const auto& record : home.analytics->records("event")) {
        if (record["name"] == "onboarding_screen_viewed") {
            screens.push_back(record["parameters"]["screen_name"]);
        }
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"polaroid_screen", "live_onboarding_screen",
                                                 "happy_birthday_v2_screen"}));
}

// With the flag set, no onboarding is ever made, and the tab bar is on top right after launch.
TEST_F(LaunchTest, LaterRunsShowTheTabBarAtOnce) {
    ASSERT_TRUE(UserDefaults::standard().set("alreradyPastOnboarding", true).ok());
    launch();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "onboarding"), 0);
    ASSERT_NE(shownTabBar(), nullptr);
}

// The first page plays /videos/onboarding_0.mp4 muted, because `muted` starts true. Tapping the
// sound view turns the shared choice off and updates the icon and the playing player. The second
// page hides the sound view, shows dot 1 and plays unmuted. The first page's video stops and its
// player loses its item.
TEST_F(LaunchTest, TheSoundChoiceIsSharedByThePagesAndOnlyTheVisiblePagePlays) {
    launch();
    auto first = visiblePage();
    ASSERT_NE(first, nullptr);
    const auto& firstVideo = first->videoPreview();
    EXPECT_FALSE(firstVideo->isStopped);
    ASSERT_NE(firstVideo->mainPlayer, nullptr);
    EXPECT_EQ(firstVideo->mainPlayer->currentItem()->file(), "/videos/onboarding_0.mp4");
    EXPECT_EQ(firstVideo->mainVideoPlayerView()->videoGravity(),
              ui::VideoGravity::resizeAspectFill);
    EXPECT_TRUE(firstVideo->isMainMuted);
    EXPECT_TRUE(firstVideo->mainPlayer->isMuted());
    EXPECT_FALSE(first->soundView()->isHidden());
    EXPECT_TRUE(first->soundView()->isVideoMuted());
    EXPECT_EQ(first->dotView()->dotsCount(), 3);
    EXPECT_EQ(first->dotView()->currentIndex(), 0);
    tap(*first->soundView());
    EXPECT_FALSE(muted);
    EXPECT_FALSE(first->soundView()->isVideoMuted());  // the icon follows the choice
    EXPECT_FALSE(firstVideo->isMainMuted);
    EXPECT_FALSE(firstVideo->mainPlayer->isMuted());  // the playing video hears it at once

    tap(*first->mainButton());
    auto second = visiblePage();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->soundView()->isHidden());
    EXPECT_EQ(second->dotView()->currentIndex(), 1);
    const auto& secondVideo = second->videoPreview();
    EXPECT_FALSE(secondVideo->isStopped);
    ASSERT_NE(secondVideo->mainPlayer, nullptr);
    EXPECT_FALSE(secondVideo->mainPlayer->isMuted());  // the choice made on the first page
    EXPECT_TRUE(firstVideo->isStopped);
    EXPECT_EQ(firstVideo->mainPlayer->currentItem(), nullptr);
}

// After two taps the logic is at index 2. A new host built over the same logic starts again at
// page 0 once it is shown.
TEST_F(LaunchTest, ASecondOnboardingInOneProcessStartsAtTheFirstPage) {
    launch();
    tap(*visiblePage()->mainButton());
    tap(*visiblePage()->mainButton());
    EXPECT_EQ(onboarding->currentIndex(), 2);
    // "Show onboarding" ends the app; a host made again in the same process reuses the logic.
    auto again = ui::ViewController::create<OnboardingVC>(onboarding);
    scene.setRootViewController(again);
    settle();
    EXPECT_EQ(onboarding->currentIndex(), 0);
    auto shown = visiblePage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->viewModel()->index, 0);
}

// MARK: tab bar

TEST_F(LaunchTest, TheTabBarShowsThreeTabsWithTheirTitlesImagesAndColours) {
    // Builds the tab bar directly, without a launch. Each item's image must match the size of the
    // named image picTab<icon>Normal, for example picTabCatalogNormal. Only the first button's
    // title has the primary colour, and the bar background is black.
    auto tabBar = ui::ViewController::create<DefaultTabBarController>(plainTabs());
    auto navigation = ui::ViewController::create<DefaultNavigationController>(tabBar);
    scene.setRootViewController(navigation);
    settle();
    ASSERT_EQ(tabBar->viewControllers().size(), 3u);
    const char* titles[] = {"Dances", "Avatars", "Settings"};
    const char* icons[] = {"Catalog", "Avatars", "Settings"};
    for (size_t i = 0; i < 3; ++i) {
        const auto& item = tabBar->viewControllers()[i]->tabBarItem();
        EXPECT_EQ(item.title, titles[i]);
        ASSERT_TRUE(item.image && item.selectedImage);
        EXPECT_EQ(item.image->size(),
                  ui::namedImage(std::string("picTab") + icons[i] + "Normal").size());
    }
    const auto& buttons = tabBar->tabBar()->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->titleColor(ui::ControlState::normal), Palette::primary());
    EXPECT_NE(buttons[1]->titleColor(ui::ControlState::normal), Palette::primary());
    EXPECT_EQ(tabBar->tabBar()->backgroundColor(), Palette::black());
    // Tab 2 may be selected, and tapping it makes it the selected index.
    EXPECT_TRUE(tabBar->shouldSelect(*tabBar->viewControllers()[2]));
    tabBar->tapTab(2);
    EXPECT_EQ(tabBar->selectedIndex(), 2u);
    // The title view is the bar's left item; no centred title.
    ASSERT_TRUE(tabBar->navigationItem().leftBarButtonItem.has_value());
    EXPECT_EQ(tabBar->navigationItem().leftBarButtonItem->customView, tabBar->titleView());
    EXPECT_NE(tabBar->navigationItem().titleView, nullptr);
}

// The factories return string keys such as "danceTabTitle", whereas the bar built from them shows
// "Dances".
TEST(TabItemsTest, TheTabsAreDancesAvatarsAndSettingsInThatOrder) {
    auto tabs = TabItem::defaultTabs(plainScreen, plainScreen, plainScreen);
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0]->iconName(), "Catalog");
    EXPECT_EQ(tabs[0]->title(), "danceTabTitle");
    EXPECT_EQ(tabs[1]->iconName(), "Avatars");
    EXPECT_EQ(tabs[1]->title(), "avatarsTabTitle");
    EXPECT_EQ(tabs[2]->iconName(), "Settings");
    EXPECT_EQ(tabs[2]->title(), "settingsTitle");
}

TEST(TabItemsDeathTest, AMissingTabImageOrColourStopsTheProcess) {
    // The threadsafe style runs each death statement in a freshly started copy of the test binary
    // rather than a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TabFactory missing("Nothing", "settingsTitle", plainScreen);
    // The missing image's name is built as picTab + icon + Normal, so the icon "Nothing" gives
    // picTabNothingNormal.
    EXPECT_DEATH((void)missing.makeViewController(), "Missing named image: picTabNothingNormal");
    // The bar's colours come from the same named palette, which stops on a missing name.
    EXPECT_DEATH((void)namedColor("tabBarMissing"), "Missing named colour: tabBarMissing");
}

// MARK: navigator

TEST_F(LaunchTest, PopToTabBarReturnsToTheFirstTabBarOnTheStack) {
    // The stack is tabBar, preview, progress. Calling popToTabBar from the top screen leaves only
    // the tab bar.
    auto tabBar = ui::ViewController::create<DefaultTabBarController>(plainTabs());
    auto navigation = ui::ViewController::create<DefaultNavigationController>(tabBar);
    scene.setRootViewController(navigation);
    auto preview = plainScreen();
    auto progress = plainScreen();
    navigation->pushViewController(preview, false);
    navigation->pushViewController(progress, false);
    settle();
    ServiceLocator::shared().coordinator()->popToTabBar(*progress);
    settle();
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->topViewController(), tabBar);

    // Without a navigation stack, or without a tab bar on it, nothing happens.
    auto lone = plainScreen();
    // lone belongs to no navigation stack. In the second stack no tab bar is present, so it keeps
    // both of its controllers.
    ServiceLocator::shared().coordinator()->popToTabBar(*lone);
    auto other = ui::ViewController::create<DefaultNavigationController>(plainScreen());
    auto pushed = plainScreen();
    scene.setRootViewController(other);
    other->pushViewController(pushed, false);
    settle();
    ServiceLocator::shared().coordinator()->popToTabBar(*pushed);
    settle();
    EXPECT_EQ(other->viewControllers().size(), 2u);
}

// A screen inside a navigation stack gets the web screen pushed, making two controllers. A
// presented modal gets the web screen presented over it. The webScreen maker from SetUp records
// both addresses in order.
TEST_F(LaunchTest, OpenWebPushesInsideANavigationStackAndPresentsOtherwise) {
    auto list = plainScreen();
    auto navigation = ui::ViewController::create<DefaultNavigationController>(list);
    scene.setRootViewController(navigation);
    settle();
    ServiceLocator::shared().coordinator()->openWeb(*list, "https://korvane.app/");
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    auto modal = plainScreen();
    navigation->present(modal, false);
    settle();
    ServiceLocator::shared().coordinator()->openWeb(*modal, "http://korvane.app/terms");
    settle();
    EXPECT_NE(modal->presentedViewController(), nullptr);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://korvane.app/", "http://korvane.app/terms"}));
}

// MARK: rating dialog

TEST_F(LaunchTest, TheRatingDialogAsksOverTheTopMostScreenAndEitherAnswerClosesIt) {
    // The dialog is presented over the modal, the top-most screen. The loop taps action 0 and then
    // action 1, and each answer dismisses it, so the modal has nothing presented afterwards.
    std::shared_ptr<ui::ViewController> base = plainScreen();
    scene.setRootViewController(base);
    auto modal = plainScreen();
    base->present(modal, false);
    settle();
    DialogReviewPrompter prompter([&] { return topMostViewController(base); });
    for (size_t answer = 0; answer < 2; ++answer) {
        prompter.requestReview();
        settle();
        auto dialog =
            std::dynamic_pointer_cast<ui::AlertController>(modal->presentedViewController());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->alertTitle(), "Enjoying Korvane?");
        ASSERT_EQ(dialog->actions().size(), 2u);
        EXPECT_EQ(dialog->actions()[0].title, "Not now");
        EXPECT_EQ(dialog->actions()[1].title, "Rate Korvane");
        dialog->tapAction(answer);
        settle();
        EXPECT_EQ(modal->presentedViewController(), nullptr);
    }
    // A provider that finds no screen: requestReview must return without showing anything.
    DialogReviewPrompter nowhere([] { return std::shared_ptr<ui::ViewController>(); });
    nowhere.requestReview();  // no screen: nothing to show, nothing fails
}
