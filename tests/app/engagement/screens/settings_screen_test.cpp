// ctest-label: shell
// The settings screen as the user meets it: the settings tab of the main tab bar in a headless
// window, tapped and dragged with touches, its rows read back from the list and the pixels.
#include <gtest/gtest.h>

#include "app/composition/from_registry.h"
#include "app/composition/service_locator.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/tab_items.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/engagement/screens/settings_cells.h"
#include "app/engagement/screens/settings_view_controller.h"
#include "app/engagement/settings_generators.h"
#include "app/ui/headings.h"
#include "app/ui/web_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/image/image.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/address_opener.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/switch.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/window_scene.h"
#include "tests/support/startup_home.h"

using namespace korvane;
using platform::storage::UserDefaults;
namespace ui = platform::ui;

namespace {

// An empty screen for the first two tabs, which the tests only switch to.
std::shared_ptr<ui::ViewController> emptyTabScreen() {
    return ui::ViewController::create<ui::ViewController>();
}

// ServiceLocator is shared, so SetUp saves the coordinator's makers before installing one whose
// web screen uses the recording opener, and TearDown puts the saved makers back.
class SettingsScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedMakers_ = ServiceLocator::shared().coordinator()->makers();
        VCCoordinator::Makers makers;
        makers.webScreen = [this](const std::string& address) {
            auto page = ui::ViewController::create<WebViewController>(
                opener, std::make_shared<ui::MemoryPasteboard>());
            page->setUrl(address);
            return page;
        };
        ServiceLocator::shared().coordinator()->setMakers(makers);
    }
    void TearDown() override { ServiceLocator::shared().coordinator()->setMakers(savedMakers_); }

    // rows.isDevelopmentInstall reads the field at each build, while services.isDevelopmentInstall
    // copies it when services() runs; tests therefore set development before showing the screen.
    SettingsViewController::Services services() {
        ItemsGenerator::Services rows;
        rows.isDevelopmentInstall = [this] { return development; };
        rows.supportEmail = "support@korvane.app";
        // The developer menu is built with only the defaults service.
        rows.makeDebugGenerator = [] {
            return std::make_shared<const DebugGenerator>(
                DebugGenerator::Services{.defaults = UserDefaults::standard()});
        };
        SettingsViewController::Services services;
        services.generator = std::make_shared<const ItemsGenerator>(
            ItemsGenerator::defaultLinkItems("korvane.app"), rows);
        // Notes how many events were logged when a page opens, so a test can tell whether a link's
        // event came first, then opens the page through the coordinator.
        services.openWeb = [this](ui::ViewController& from, const std::string& address) {
            eventsWhenOpened.push_back(eventCount());
            ServiceLocator::shared().coordinator()->openWeb(from, address);
        };
        services.addressOpener = opener;
        services.partnerSite = "https://qubo.example/";
        services.pasteboard = pasteboard;
        services.shortVersion = "1.4";
        services.buildVersion = "27";
        services.isDevelopmentInstall = development;
        return services;
    }

    // The main tab bar with the real settings screen as its third tab, on the first tab.
    void showTabBar() {
        // Settings is the third tab, index 2; its factory keeps the screen it makes in settings.
        std::vector<std::shared_ptr<const TabFactory>> tabs = {
            std::make_shared<TabItem::Dance>(emptyTabScreen),
            std::make_shared<TabItem::Avatars>(emptyTabScreen),
            std::make_shared<TabItem::Settings>([this] {
                settings = ui::ViewController::create<SettingsViewController>(services());
                return settings;
            })};
        tabBar = ui::ViewController::create<DefaultTabBarController>(tabs);
        navigation = ui::ViewController::create<DefaultNavigationController>(tabBar);
        scene.setRootViewController(navigation);
        settle();
    }
    void showSettings() {
        showTabBar();
        tabBar->tapTab(2);
        settle();
    }
    // Steps the surface in frames of 1/60 s and drains the main loop after each, about 60 frames
    // for the default second.
    void settle(double seconds = 1) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            surface.advance(1.0 / 60);
            platform::dispatch::main().drain();
        }
    }
    // Layout comes first so the converted centre matches current frames; each gesture takes a new
    // touch id, and the finger is down for 0.05 s.
    void tap(ui::View& view) {
        surface.window().layoutIfNeeded();
        const platform::Point at = view.convertPointTo(view.bounds().center(), nullptr);
        surface.window().sendTouch(++touch, ui::TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(touch, ui::TouchPhase::ended, at);
        settle();
    }
    // A finger drag of `dy` points over the view's middle, in small steps.
    void drag(ui::View& view, double dy) {
        surface.window().layoutIfNeeded();
        platform::Point at = view.convertPointTo(view.bounds().center(), nullptr);
        surface.window().sendTouch(++touch, ui::TouchPhase::began, at);
        for (int step = 1; step <= 10; ++step) {
            surface.advance(1.0 / 60);
            // Each of the ten steps moves one tenth of dy: for −400, 40 points up per step.
            surface.window().sendTouch(touch, ui::TouchPhase::moved, {at.x, at.y + dy * step / 10});
        }
        surface.advance(0.3);  // a held finger: no fling
        surface.window().sendTouch(touch, ui::TouchPhase::ended, {at.x, at.y + dy});
        settle(2);
    }
    // An empty name counts every event.
    size_t eventCount(const std::string& name = {}) {
        size_t count = 0;
        for (const auto& record : home.analytics->records("event")) {
            if (name.empty() || record["name"] == name) ++count;
        }
        return count;
    }
    // The cell on screen that shows the row titled `title`, if any.
    std::shared_ptr<ui::CollectionViewCell> visibleCell(SettingsViewController& screen,
                                                        const std::string& title) {
        auto& list = *screen.collectionView();
        for (const auto& path : list.indexPathsForVisibleItems()) {
            auto row = screen.dataSource()->itemIdentifier(path);
            if (row && row->displayTitle() == title) return list.cellForItem(path);
        }
        return nullptr;
    }
    // Null when the top screen is not a settings screen, such as a web page or the tab bar.
    std::shared_ptr<SettingsViewController> topSettings() {
        return std::dynamic_pointer_cast<SettingsViewController>(navigation->topViewController());
    }

    test::StartupHome home;
    ui::HeadlessSurface surface;
    ui::WindowScene scene{surface.sharedWindow()};
    bool development = false;
    std::shared_ptr<platform::system::RecordingAddressOpener> opener =
        std::make_shared<platform::system::RecordingAddressOpener>();
    std::shared_ptr<ui::MemoryPasteboard> pasteboard = std::make_shared<ui::MemoryPasteboard>();
    std::shared_ptr<SettingsViewController> settings;
    std::shared_ptr<DefaultTabBarController> tabBar;
    std::shared_ptr<DefaultNavigationController> navigation;
    std::vector<size_t> eventsWhenOpened;
    long touch = 0;

  private:
    VCCoordinator::Makers savedMakers_;
};

std::vector<std::string> rowTitles(const std::vector<SettingsRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.displayTitle());
    return result;
}

}  // namespace

// Building the tab bar logs nothing; each time tab 2 comes on screen one event is logged,
// including on coming back from tab 0.
TEST_F(SettingsScreenTest, SettingsViewedIsLoggedEachTimeTheTabComesOnScreenAndNotBefore) {
    showTabBar();
    EXPECT_EQ(eventCount("settings_viewed"), 0u);  // the tab is built but not seen
    tabBar->tapTab(2);
    settle();
    ASSERT_EQ(eventCount("settings_viewed"), 1u);
    const auto records = home.analytics->records("event");
    const auto& viewed = records.back();
    EXPECT_EQ(viewed["name"], "settings_viewed");
    EXPECT_EQ(viewed["parameters"]["screen_name"], "SettingsViewController");
    EXPECT_EQ(tabBar->titleView()->titleLabel()->text(), "Settings");
    EXPECT_EQ(navigation->navigationItem().title, "Settings");

    tabBar->tapTab(0);
    settle();
    EXPECT_EQ(eventCount("settings_viewed"), 1u);
    tabBar->tapTab(2);
    settle();
    EXPECT_EQ(eventCount("settings_viewed"), 2u);
}

TEST_F(SettingsScreenTest, TheVersionLineNamesTheVersionAndBuildAndADevelopmentInstall) {
    struct Case {
        bool development;
        const char* text;
    };
    // The line reads "Version: short(build)", with " debug" appended on a development install.
    for (const Case& c : {Case{false, "Version: 1.4(27)"}, Case{true, "Version: 1.4(27) debug"}}) {
        development = c.development;
        showSettings();
        EXPECT_EQ(settings->versionLabel()->text(), c.text);
        // Below the list, above the credit line, centred.
        surface.window().layoutIfNeeded();
        const auto version = settings->versionLabel()->convertRectTo(
            settings->versionLabel()->bounds(), settings->view().get());
        const auto list = settings->collectionView()->frame();
        const auto powered = settings->poweredLabel()->convertRectTo(
            settings->poweredLabel()->bounds(), settings->view().get());
        EXPECT_NEAR(version.minY(), list.maxY() + 16, 0.5) << c.text;
        EXPECT_NEAR(powered.minY(), version.maxY() + 12, 0.5) << c.text;
        EXPECT_NEAR(version.midX(), settings->view()->bounds().midX(), 0.5) << c.text;
    }
}

// The rows are cells of the list with their titles laid out and drawn: white text in each
// row's title area.
TEST_F(SettingsScreenTest, AStoreInstallListsFourRowsWithTheirTitlesDrawn) {
    showSettings();
    EXPECT_EQ(rowTitles(settings->rows()),
              (std::vector<std::string>{"Terms of use", "Privacy policy ", "About",
                                        "Support: support@korvane.app"}));
    // The window is rendered once; scale turns point frames into pixel rows and columns.
    const auto picture = surface.render();
    const double scale = surface.window().scale();
    for (const auto& row : settings->rows()) {
        const std::string title = row.displayTitle();
        auto cell = visibleCell(*settings, title);
        ASSERT_NE(cell, nullptr) << title;
        const auto cellFrame = cell->convertRectTo(cell->bounds(), nullptr);
        EXPECT_NEAR(cellFrame.height(), SettingsViewController::rowHeight, 0.5) << title;
        // Link and support cells each expose titleLabel; any other kind leaves label null and
        // fails.
        std::shared_ptr<ui::Label> label;
        if (auto link = std::dynamic_pointer_cast<LinkSettingCell>(cell))
            label = link->titleLabel();
        if (auto contact = std::dynamic_pointer_cast<ContactUsCell>(cell)) {
            label = contact->titleLabel();
        }
        ASSERT_NE(label, nullptr) << title;
        const auto frame = label->convertRectTo(label->bounds(), nullptr);
        // Each title starts 24 points from the cell's left edge and is centred vertically in it.
        EXPECT_NEAR(frame.minX() - cellFrame.minX(), 24, 0.5) << title;
        EXPECT_NEAR(frame.midY(), cellFrame.midY(), 0.5) << title;
        EXPECT_GT(frame.width(), 40) << title;
        // Bright pixels where the title is: the text was drawn.
        int bright = 0;
        // Counts pixels whose first three bytes all exceed 160 inside the title's frame, skipping
        // any part outside the picture.
        for (int y = int(frame.minY() * scale); y < int(frame.maxY() * scale); ++y) {
            for (int x = int(frame.minX() * scale); x < int(frame.maxX() * scale); ++x) {
                if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) continue;
                const auto* pixel = picture.pixels().data() + (size_t(y) * picture.width() + x) * 4;
                if (pixel[0] > 160 && pixel[1] > 160 && pixel[2] > 160) ++bright;
            }
        }
        EXPECT_GT(bright, 20) << title;
    }
    // A store install has no Debug row.
    EXPECT_EQ(visibleCell(*settings, "Debug"), nullptr);
}

// Tapping Debug pushes a second settings screen titled Debug with the developer rows, and it logs
// settings_viewed as well.
TEST_F(SettingsScreenTest, TappingDebugOnADevelopmentInstallPushesTheDeveloperMenu) {
    development = true;
    showSettings();
    ASSERT_EQ(rowTitles(settings->rows()).back(), "Debug");
    auto debug = visibleCell(*settings, "Debug");
    ASSERT_NE(debug, nullptr);
    tap(*debug);
    auto menu = topSettings();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu, settings);
    EXPECT_EQ(menu->navigationItem().title, "Debug");
    EXPECT_EQ(rowTitles(menu->rows()).front(), "test");
    EXPECT_EQ(rowTitles(menu->rows()).back(), "Crash");
    EXPECT_EQ(eventCount("settings_viewed"), 2u);  // the pushed list is a settings screen too
}

TEST_F(SettingsScreenTest, LinksLogTheirEventAndOpenInTheWebPageScreen) {
    showSettings();
    struct Case {
        const char* title;
        const char* address;
        const char* event;
    };
    // About has no event, so no event is expected before its page opens.
    const Case cases[] = {
        {"Terms of use", "http://korvane.app/terms", "terms_of_use_button_clicked"},
        {"Privacy policy ", "http://korvane.app/policy", "privacy_button_clicked"},
        {"About", "https://korvane.app/", nullptr},
    };
    size_t opened = 0;
    for (const Case& c : cases) {
        const size_t before = eventCount();
        auto cell = visibleCell(*settings, c.title);
        ASSERT_NE(cell, nullptr) << c.title;
        tap(*cell);
        auto page = std::dynamic_pointer_cast<WebViewController>(navigation->topViewController());
        ASSERT_NE(page, nullptr) << c.title;
        EXPECT_EQ(page->url(), c.address);
        // The recording opener gains one call per link, with that link's address.
        ASSERT_EQ(opener->calls().calls().size(), ++opened) << c.title;
        EXPECT_EQ(opener->calls().calls().back().detail, c.address);
        // The event, when the row has one, is logged before the page opens.
        ASSERT_EQ(eventsWhenOpened.size(), opened);
        // The count noted at opening exceeds the count before the tap by one only for rows with an
        // event, so that event was logged before the page opened.
        EXPECT_EQ(eventsWhenOpened.back(), before + (c.event ? 1 : 0)) << c.title;
        if (c.event) {
            EXPECT_EQ(home.analytics->records("event").back()["name"], c.event);
        }
        // Popping without animation returns to the tab bar for the next case.
        navigation->popViewController(false);
        settle();
    }
    // The support line opens nothing; its long press copies the bare address.
    auto support = std::dynamic_pointer_cast<ContactUsCell>(
        visibleCell(*settings, "Support: support@korvane.app"));
    ASSERT_NE(support, nullptr);
    tap(*support);
    EXPECT_EQ(navigation->topViewController(), tabBar);
    // Showing the menu and copying plays the long press; the pasteboard receives the copy text,
    // not the shown title.
    support->titleLabel()->showMenu();
    support->titleLabel()->copy();
    EXPECT_EQ(pasteboard->string(), "support@korvane.app");
}

TEST_F(SettingsScreenTest, TheDeveloperMenuScrollsAndItsSwitchesShowTheStoredValue) {
    development = true;
    showSettings();
    tap(*visibleCell(*settings, "Debug"));
    auto menu = topSettings();
    ASSERT_NE(menu, nullptr);
    settle();

    auto sharing =
        std::dynamic_pointer_cast<SwitchSettingCell>(visibleCell(*menu, "Enable avatar sharing"));
    ASSERT_NE(sharing, nullptr);
    EXPECT_FALSE(sharing->switchButton()->isOn());
    // Tapping the switch writes its key; the row is then looked up again because the list is
    // rebuilt with a new row.
    tap(*sharing->switchButton());
    EXPECT_EQ(UserDefaults::standard().boolean("debugEnableAvatarSharing"), true);
    // The list was built again: a new row, showing the stored value.
    auto rebuilt =
        std::dynamic_pointer_cast<SwitchSettingCell>(visibleCell(*menu, "Enable avatar sharing"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->switchButton()->isOn());

    // The rows do not all fit above the version line: the last comes fully into view by
    // dragging the list up.
    const auto& list = *menu->collectionView();
    const auto listFrame = list.convertRectTo(list.bounds(), nullptr);
    // Null while the Crash cell is not visible.
    auto lastRowBottom = [&]() -> std::optional<double> {
        auto crash = std::dynamic_pointer_cast<ClickSettingCell>(visibleCell(*menu, "Crash"));
        if (!crash) return std::nullopt;
        return crash->convertRectTo(crash->bounds(), nullptr).maxY();
    };
    const auto before = lastRowBottom();
    // Before the drag, Crash is either off screen or ends below the list's bottom edge.
    EXPECT_TRUE(!before || *before > listFrame.maxY() + 1);
    const double restingOffset = list.contentOffset().y;
    // Dragging 400 points up scrolls the content up, and the held finger keeps a fling from
    // carrying it further.
    drag(*menu->collectionView(), -400);
    EXPECT_GT(list.contentOffset().y, restingOffset);
    const auto after = lastRowBottom();
    ASSERT_TRUE(after.has_value());
    // After the drag the Crash cell ends within the list's frame.
    EXPECT_LE(*after, listFrame.maxY() + 0.5);
}
