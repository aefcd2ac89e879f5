// ctest-label: ui
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/screens/window_scene.h"

using namespace platform::ui;
using platform::Rect;

namespace {

using Log = std::vector<std::string>;

// A screen that logs its lifecycle into a shared log.
class LoggedScreen : public ViewController {
  public:
    LoggedScreen(std::string name, Log& log) : name_(std::move(name)), log_(log) {
        setTitle(name_);
        navigationItem().title = name_;
    }
    const std::string& name() const { return name_; }

  protected:
    void viewDidLoad() override { log_.push_back(name_ + " load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + " will appear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " did appear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + " will disappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " did disappear"); }

  private:
    std::string name_;
    Log& log_;
};

class DetailScreen : public LoggedScreen {
    using LoggedScreen::LoggedScreen;
};

// A window whose root screen is `root`, on a virtual clock.
struct ScreenFixture {
    HeadlessSurface surface;
    WindowScene scene{surface.sharedWindow()};
    Log log;

    void show(std::shared_ptr<ViewController> root) {
        scene.setRootViewController(std::move(root));
        surface.tick();
        log.clear();
    }
    void run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) surface.advance(1.0 / 60);
    }
    std::shared_ptr<LoggedScreen> screen(const std::string& name) {
        return ViewController::create<LoggedScreen>(name, log);
    }
};

// Whether `first` was logged, and before `second`.
bool before(const Log& log, const std::string& first, const std::string& second) {
    auto a = std::find(log.begin(), log.end(), first);
    auto b = std::find(log.begin(), log.end(), second);
    return a != log.end() && b != log.end() && a < b;
}

// The screen that leaves hears will-disappear first, then the one that comes hears
// will-appear; both will-calls come before either did-call.
void expectTransition(const Log& log, const std::string& in, const std::string& out) {
    EXPECT_EQ(log.size(), 4u);
    EXPECT_TRUE(before(log, out + " will disappear", in + " will appear"));
    for (const std::string& will : {in + " will appear", out + " will disappear"}) {
        for (const std::string& did : {in + " did appear", out + " did disappear"}) {
            EXPECT_TRUE(before(log, will, did)) << will << " before " << did;
        }
    }
}

// A screen that hides the navigation bar while it shows and shows it again as it leaves.
class BarlessScreen : public LoggedScreen {
    using LoggedScreen::LoggedScreen;

  protected:
    void viewWillAppear(bool animated) override {
        LoggedScreen::viewWillAppear(animated);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(true, animated);
    }
    void viewWillDisappear(bool animated) override {
        LoggedScreen::viewWillDisappear(animated);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false, animated);
    }
};

// A screen that titles itself as it is about to appear: "<name> <n>" on its n-th appearance;
// as a tab it titles its tab bar controller's item instead, which the bar above shows.
class TitledOnAppearScreen : public LoggedScreen {
    using LoggedScreen::LoggedScreen;

  protected:
    void viewWillAppear(bool animated) override {
        LoggedScreen::viewWillAppear(animated);
        const std::string title = name() + " " + std::to_string(++appearances_);
        if (auto* tabs = tabBarController()) {
            tabs->navigationItem().title = title;
        } else {
            navigationItem().title = title;
        }
    }

  private:
    int appearances_ = 0;
};

std::optional<std::string> barTitle(const NavigationController& navigation) {
    return navigation.navigationBar()->titleLabel()->text();
}

std::vector<std::string> names(const std::vector<std::shared_ptr<ViewController>>& controllers) {
    std::vector<std::string> result;
    for (const auto& controller : controllers) result.push_back(controller->title());
    return result;
}

}  // namespace

TEST(NavigationControllerTest, PushAndPopTellTheScreensInOrderAndSlideOnTheClock) {
    ScreenFixture ui;
    auto first = ui.screen("first");
    auto navigation = ViewController::create<NavigationController>(first);
    ui.show(navigation);
    auto second = ui.screen("second");
    bool pushed = false;
    navigation->pushViewController(second, true, [&] { pushed = true; });
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log.front(), "second load");
    ui.log.erase(ui.log.begin());
    EXPECT_EQ(ui.log.size(), 2u);  // both will-calls at once
    ui.run(0.15);
    EXPECT_FALSE(pushed);  // still sliding
    EXPECT_EQ(ui.log.size(), 2u);
    ui.run(0.2);
    EXPECT_TRUE(pushed);
    expectTransition(ui.log, "second", "first");
    EXPECT_EQ(navigation->topViewController(), second);
    EXPECT_EQ(second->navigationController(), navigation.get());
    EXPECT_FALSE(first->view()->superview());  // only the top screen is in the tree
    // A back button on the bar, titled by the screen.
    EXPECT_TRUE(navigation->navigationBar()->leftView());
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text(),
              std::optional<std::string>("second"));

    ui.log.clear();
    EXPECT_EQ(navigation->popViewController(false), second);
    ui.run(0.05);
    expectTransition(ui.log, "first", "second");
    EXPECT_EQ(navigation->popViewController(false), nullptr);  // the root stays
    EXPECT_FALSE(navigation->navigationBar()->leftView());
}

TEST(NavigationControllerTest, PopToAndSearchByType) {
    ScreenFixture ui;
    auto root = ui.screen("root");
    auto navigation = ViewController::create<NavigationController>(root);
    ui.show(navigation);
    auto detail = ViewController::create<DetailScreen>("detail", ui.log);
    for (const auto& screen : {std::shared_ptr<ViewController>(ui.screen("list")),
                               std::shared_ptr<ViewController>(detail),
                               std::shared_ptr<ViewController>(ui.screen("photo")),
                               std::shared_ptr<ViewController>(ui.screen("review"))}) {
        navigation->pushViewController(screen, false);
    }
    ui.run(0.05);
    EXPECT_EQ(names(navigation->viewControllers()),
              (Log{"root", "list", "detail", "photo", "review"}));
    EXPECT_EQ(navigation->first<DetailScreen>(), detail);
    EXPECT_EQ(navigation->first<LoggedScreen>(), root);  // from the bottom
    EXPECT_EQ(navigation->first<TabBarController>(), nullptr);

    struct Case {
        const char* what;
        std::function<std::vector<std::shared_ptr<ViewController>>()> pop;
        Log popped;
        Log stack;
    };
    const Case cases[] = {
        {"to a screen not on the stack",
         [&] { return navigation->popToViewController(ui.screen("stranger"), false); },
         {},
         {"root", "list", "detail", "photo", "review"}},
        {"to the detail",
         [&] { return navigation->popToViewController(detail, false); },
         {"photo", "review"},
         {"root", "list", "detail"}},
        {"to the top itself",
         [&] { return navigation->popToViewController(detail, false); },
         {},
         {"root", "list", "detail"}},
        {"to the root",
         [&] { return navigation->popToRootViewController(false); },
         {"list", "detail"},
         {"root"}},
        {"at the root", [&] { return navigation->popToRootViewController(false); }, {}, {"root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(c.pop()), c.popped);
        ui.run(0.05);
        EXPECT_EQ(names(navigation->viewControllers()), c.stack);
        EXPECT_EQ(navigation->topViewController()->title(), c.stack.back());
    }
    EXPECT_EQ(navigation->first<DetailScreen>(), nullptr);
}

TEST(NavigationControllerTest, HiddenBarGivesTheScreenTheWholeHeight) {
    ScreenFixture ui;
    auto root = ui.screen("root");
    auto navigation = ViewController::create<NavigationController>(root);
    ui.show(navigation);
    ui.run(0.05);
    double withBar = root->view()->safeAreaInsets().top;
    EXPECT_DOUBLE_EQ(withBar, 47 + NavigationBar::height);
    navigation->setNavigationBarHidden(true, false);
    ui.run(0.05);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_DOUBLE_EQ(root->view()->safeAreaInsets().top, 47);
}

namespace {

// A barless screen laid out by constraints: a card from its safe-area top, 1.6 times as tall
// as wide, and below it, where there is room, a panel on the safe-area bottom
// holding a button.
class CardScreen : public BarlessScreen {
  public:
    using BarlessScreen::BarlessScreen;
    const ViewPtr card = std::make_shared<View>();
    const ViewPtr panel = std::make_shared<View>();
    const ViewPtr button = std::make_shared<View>();

  protected:
    void viewDidLoad() override {
        BarlessScreen::viewDidLoad();
        const ViewPtr& root = view();
        for (const ViewPtr& part : {card, panel, button})
            part->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(card);
        root->addSubview(panel);
        panel->addSubview(button);
        pinEdgesToSuperview(*button);
        LayoutConstraint::activate({
            card->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
            card->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
            card->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
            card->heightAnchor().constraintEqualTo(card->widthAnchor(), 1.6, 0),
            panel->topAnchor()
                .constraintGreaterThanOrEqualTo(card->bottomAnchor())
                ->withPriority(layout_priority::defaultHigh),
            panel->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 12),
            panel->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -12),
            panel->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(), -8),
            button->heightAnchor().constraintEqualToConstant(48),
        });
    }
};

// Where the window draws `view` this frame, in its superview's coordinates.
Rect drawnFrame(const View& view) {
    const auto& drawn = view.presented();
    return {drawn.center.x - drawn.bounds.width() / 2, drawn.center.y - drawn.bounds.height() / 2,
            drawn.bounds.width(), drawn.bounds.height()};
}

}  // namespace

// A screen pushed over another barless one arrives laid out: while it slides in, the window
// draws its views, frame by frame, where they stand once it has arrived. Only the screen moves;
// the bar, which the screen leaving shows and the one coming hides again, stays out of sight.
TEST(NavigationControllerTest, APushedScreenSlidesInAlreadyLaidOut) {
    ScreenFixture ui;
    auto navigation = ViewController::create<NavigationController>(ui.screen("root"));
    ui.show(navigation);
    navigation->pushViewController(ViewController::create<BarlessScreen>("below", ui.log), false);
    ui.run(0.05);
    auto pushed = ViewController::create<CardScreen>("pushed", ui.log);
    navigation->pushViewController(pushed, true);
    const std::vector<std::pair<const char*, ViewPtr>> parts = {
        {"card", pushed->card}, {"panel", pushed->panel}, {"button", pushed->button}};
    std::vector<std::vector<Rect>> frames;
    std::vector<double> slide;
    for (int frame = 0; frame < 18; ++frame) {
        std::vector<Rect> drawn;
        for (const auto& part : parts) drawn.push_back(drawnFrame(*part.second));
        frames.push_back(std::move(drawn));
        slide.push_back(pushed->view()->presented().transform.tx);
        // Nor is the bar, hidden by both screens, drawn on the way.
        const auto& bar = *navigation->navigationBar();
        EXPECT_TRUE(bar.isHidden() || bar.presented().alpha == 0)
            << "the bar at frame " << frame << " of the push, alpha " << bar.presented().alpha;
        ui.run(1.0 / 60);
    }
    ui.run(0.3);
    // At rest: the card under the status bar, the panel on the home indicator's edge.
    EXPECT_EQ(drawnFrame(*pushed->card), (Rect{0, 47, 390, 624}));
    EXPECT_EQ(drawnFrame(*pushed->panel), (Rect{12, 844 - 34 - 8 - 48, 366, 48}));
    // The frames sampled were the push's: the screen was on its way in.
    EXPECT_GT(slide[1], 0);
    EXPECT_LT(slide[1], 390);
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        for (size_t i = 0; i < parts.size(); ++i) {
            const Rect rest = drawnFrame(*parts[i].second);
            const Rect& drawn = frames[frame][i];
            EXPECT_EQ(drawn, rest)
                << parts[i].first << " at frame " << frame << " of the push: " << drawn.origin.x
                << "," << drawn.origin.y << " " << drawn.size.width << "x" << drawn.size.height;
        }
    }
}

TEST(NavigationControllerTest, TwoBarlessScreensInARowKeepTheBarHidden) {
    ScreenFixture ui;
    auto root = ui.screen("root");
    auto navigation = ViewController::create<NavigationController>(root);
    ui.show(navigation);
    auto preview = ViewController::create<BarlessScreen>("preview", ui.log);
    auto share = ViewController::create<BarlessScreen>("share", ui.log);
    navigation->pushViewController(preview, false);
    ui.run(0.05);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    // The leaving screen shows the bar again before the coming one hides it.
    navigation->pushViewController(share, true);
    ui.run(0.5);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    navigation->popViewController(true);
    ui.run(0.5);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    navigation->popViewController(false);
    ui.run(0.05);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
}

// The bar shows the title a screen gives itself in will-appear: pushed, popped back to, as the
// root of a presented navigation controller, and as a tab under the bar.
TEST(NavigationControllerTest, ATitleSetAsTheScreenAppearsShowsInTheBar) {
    ScreenFixture ui;
    auto root = ViewController::create<TitledOnAppearScreen>("root", ui.log);
    auto navigation = ViewController::create<NavigationController>(root);
    ui.show(navigation);
    EXPECT_EQ(barTitle(*navigation), std::optional<std::string>("root 1"));

    auto pushed = ViewController::create<TitledOnAppearScreen>("pushed", ui.log);
    navigation->pushViewController(pushed, true);
    EXPECT_EQ(barTitle(*navigation), std::optional<std::string>("pushed 1"));  // as it slides in
    ui.run(0.4);
    EXPECT_EQ(barTitle(*navigation), std::optional<std::string>("pushed 1"));
    navigation->popViewController(true);
    ui.run(0.4);
    EXPECT_EQ(barTitle(*navigation), std::optional<std::string>("root 2"));

    auto modalRoot = ViewController::create<TitledOnAppearScreen>("modal", ui.log);
    auto modal = ViewController::create<NavigationController>(modalRoot);
    ASSERT_TRUE(navigation->present(modal, true));
    ui.run(0.6);
    EXPECT_EQ(barTitle(*modal), std::optional<std::string>("modal 1"));
    modal->dismiss(false);
    ui.run(0.05);

    auto tabs = ViewController::create<TabBarController>();
    auto first = ViewController::create<TitledOnAppearScreen>("first tab", ui.log);
    auto second = ViewController::create<TitledOnAppearScreen>("second tab", ui.log);
    tabs->setViewControllers({first, second});
    navigation->pushViewController(tabs, false);
    EXPECT_EQ(barTitle(*navigation), std::optional<std::string>("first tab 1"));
    tabs->tapTab(1);
    ui.run(0.05);
    EXPECT_EQ(barTitle(*navigation), std::optional<std::string>("second tab 1"));
}

TEST(PresentationTest, TheCoveredScreenHearsWillDisappearFirst) {
    ScreenFixture ui;
    auto root = ui.screen("root");
    ui.show(root);
    auto modal = ui.screen("modal");
    modal->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    ASSERT_TRUE(root->present(modal, true));
    ui.run(0.6);
    EXPECT_EQ(ui.log, (Log{"modal load", "root will disappear", "modal will appear",
                           "modal did appear", "root did disappear"}));
    ui.log.clear();
    modal->dismiss(true);
    ui.run(0.6);
    EXPECT_EQ(ui.log, (Log{"modal will disappear", "root will appear", "modal did disappear",
                           "root did appear"}));
}

TEST(TabBarControllerTest, TabsAskTheDelegateThenSwitchScreens) {
    ScreenFixture ui;
    auto tabs = ViewController::create<TabBarController>();
    auto dances = ui.screen("dances");
    auto avatars = ui.screen("avatars");
    auto settings = ui.screen("settings");
    dances->setTabBarItem({"Dances", std::nullopt, std::nullopt});
    avatars->setTabBarItem({"Avatars", std::nullopt, std::nullopt});
    settings->setTabBarItem({"Settings", std::nullopt, std::nullopt});
    tabs->setViewControllers({dances, avatars, settings});
    const platform::Color tint = platform::Color::fromRGBA8(0x7b, 0x61, 0xff);
    tabs->setTintColor(tint);
    ui.show(tabs);
    ui.run(0.05);
    EXPECT_EQ(tabs->selectedViewController(), dances);
    EXPECT_TRUE(dances->isVisible());
    // The other tabs neither load nor appear until they are chosen.
    EXPECT_FALSE(avatars->isViewLoaded());
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(ui.log, Log{});
    EXPECT_EQ(dances->tabBarController(), tabs.get());
    ASSERT_EQ(tabs->tabBar()->buttons().size(), 3u);
    EXPECT_EQ(tabs->tabBar()->buttons()[0]->title(ControlState::normal),
              std::optional<std::string>("Dances"));
    EXPECT_EQ(tabs->tabBar()->buttons()[0]->titleColor(ControlState::normal), tint);
    EXPECT_NE(tabs->tabBar()->buttons()[1]->titleColor(ControlState::normal), tint);
    // The screen's safe area ends above the bar.
    EXPECT_DOUBLE_EQ(dances->view()->safeAreaInsets().bottom, 34 + TabBar::height);

    Log asked;
    bool allow = false;
    tabs->delegate.shouldSelect = [&](TabBarController&, ViewController& target) {
        asked.push_back("should " + target.title());
        return allow;
    };
    tabs->delegate.didSelect = [&](TabBarController&, ViewController& target) {
        asked.push_back("did " + target.title());
    };
    ui.log.clear();
    tabs->tapTab(1);
    EXPECT_EQ(asked, (Log{"should avatars"}));
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_TRUE(ui.log.empty());

    allow = true;
    tabs->tapTab(2);
    ui.run(0.05);
    EXPECT_EQ(asked, (Log{"should avatars", "should settings", "did settings"}));
    EXPECT_EQ(tabs->selectedViewController(), settings);
    EXPECT_EQ(ui.log, (Log{"dances will disappear", "dances did disappear", "settings load",
                           "settings will appear", "settings did appear"}));
    EXPECT_FALSE(dances->view()->superview());
    EXPECT_EQ(tabs->tabBar()->buttons()[2]->titleColor(ControlState::normal), tint);

    // Selecting from code tells no delegate.
    tabs->setSelectedIndex(0);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(tabs->selectedViewController(), dances);
}

namespace {

// A screen covered by one button that counts the taps it gets.
class TapCountingScreen : public ViewController {
  public:
    int taps = 0;

  protected:
    void viewDidLoad() override {
        auto button = std::make_shared<Button>();
        button->addAction(ControlEvent::touchUpInside, [this] { ++taps; });
        view()->setBackgroundColor(platform::Color::white());
        view()->addSubview(button);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        pinEdgesToSuperview(*button);
    }
};

}  // namespace

// While a screen comes or goes (presented, dismissed, pushed, popped) no touch that begins
// reaches either screen: not the one leaving (already faded in its model), not the one below
// (a second click meant for the leaving screen would open something else); once the
// transition ends the screen on top takes touches again.
TEST(PresentationTest, TouchesWaitForATransitionToEnd) {
    enum class Move { present, dismiss, push, pop };
    for (Move move : {Move::present, Move::dismiss, Move::push, Move::pop}) {
        SCOPED_TRACE(int(move));
        ScreenFixture ui;
        auto below = ViewController::create<TapCountingScreen>();
        auto above = ViewController::create<TapCountingScreen>();
        above->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
        above->setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
        auto navigation = ViewController::create<NavigationController>(below);
        const bool modal = move == Move::present || move == Move::dismiss;
        if (modal) {
            ui.show(below);
        } else {
            ui.show(navigation);
        }
        if (move == Move::dismiss) {
            ASSERT_TRUE(below->present(above, false));
        }
        if (move == Move::pop) navigation->pushViewController(above, false);
        ui.run(0.1);
        auto tap = [&] {
            const platform::Point centre{195, 500};
            ui.surface.window().sendTouch(9, TouchPhase::began, centre);
            ui.surface.advance(0.02);
            ui.surface.window().sendTouch(9, TouchPhase::ended, centre);
        };

        switch (move) {
            case Move::present:
                ASSERT_TRUE(below->present(above, true));
                break;
            case Move::dismiss:
                above->dismiss(true);
                break;
            case Move::push:
                navigation->pushViewController(above, true);
                break;
            case Move::pop:
                navigation->popViewController(true);
                break;
        }
        ui.run(0.1);  // a third of the way
        tap();
        ui.run(0.05);
        tap();
        EXPECT_EQ(below->taps, 0);
        EXPECT_EQ(above->taps, 0);

        ui.run(0.4);
        tap();
        const bool aboveOnTop = move == Move::present || move == Move::push;
        EXPECT_EQ(above->taps, aboveOnTop ? 1 : 0);
        EXPECT_EQ(below->taps, aboveOnTop ? 0 : 1);
    }
}

namespace {

// A root view that takes no touch itself: what lies outside its subviews goes to the views
// below, as with a sheet that leaves the screen above it live.
class PassThroughView : public View {
  public:
    ViewPtr hitTest(platform::Point point, const TouchEvent* event) override {
        ViewPtr hit = View::hitTest(point, event);
        return hit.get() == this ? nullptr : hit;
    }
};

// A sheet over the window's lower 200 points, one button that counts its taps.
class SheetScreen : public ViewController {
  public:
    int taps = 0;
    std::shared_ptr<Button> button = std::make_shared<Button>();

  protected:
    void loadView() override { setView(std::make_shared<PassThroughView>()); }
    void viewDidLoad() override {
        button->setBackgroundColor(platform::Color::white());
        button->addAction(ControlEvent::touchUpInside, [this] { ++taps; });
        view()->addSubview(button);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        LayoutConstraint::activate({
            button->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
            button->trailingAnchor().constraintEqualTo(view()->trailingAnchor()),
            button->bottomAnchor().constraintEqualTo(view()->bottomAnchor()),
            button->heightAnchor().constraintEqualToConstant(200),
        });
    }
};

}  // namespace

// A screen pushed (or popped) under a sheet: the stack drops the touches that land on it while
// its screens slide, and the sheet above, which does not move, takes its own at every moment.
TEST(PresentationTest, ASheetOverAMovingStackKeepsItsTouches) {
    for (const bool push : {true, false}) {
        SCOPED_TRACE(push ? "push" : "pop");
        ScreenFixture ui;
        auto below = ViewController::create<TapCountingScreen>();
        auto next = ViewController::create<TapCountingScreen>();
        auto navigation = ViewController::create<NavigationController>(below);
        ui.show(navigation);
        if (!push) navigation->pushViewController(next, false);
        auto sheet = ViewController::create<SheetScreen>();
        sheet->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
        ASSERT_TRUE(navigation->present(sheet, false));
        ui.run(0.1);
        auto tap = [&](platform::Point point) {
            ui.surface.window().sendTouch(9, TouchPhase::began, point);
            ui.surface.advance(0.02);
            ui.surface.window().sendTouch(9, TouchPhase::ended, point);
        };
        const platform::Point onTheSheet{195, 844 - 100};
        const platform::Point onTheStack{195, 300};

        if (push) {
            navigation->pushViewController(next, true);
        } else {
            navigation->popViewController(true);
        }
        ui.run(0.05);
        tap(onTheSheet);
        EXPECT_EQ(sheet->taps, 1) << "the sheet lost a tap while the stack moved below it";
        tap(onTheStack);
        EXPECT_EQ(below->taps + next->taps, 0) << "a moving screen took a tap";
        ui.run(0.1);
        tap(onTheSheet);
        EXPECT_EQ(sheet->taps, 2);
        EXPECT_TRUE(ui.surface.window().isIgnoringInteraction());

        ui.run(0.4);
        EXPECT_FALSE(ui.surface.window().isIgnoringInteraction());
        tap(onTheStack);
        EXPECT_EQ((push ? next : below)->taps, 1);
        tap(onTheSheet);
        EXPECT_EQ(sheet->taps, 3);
    }
}

// The bar's buttons take touches a few points beside their title: across the bar's height and
// out to its edge, not on the title's letters alone.
TEST(NavigationControllerTest, BarButtonsTakeTouchesBesideTheirTitles) {
    ScreenFixture ui;
    auto first = ui.screen("first");
    auto second = ui.screen("second");
    int rightTaps = 0;
    second->navigationItem().rightBarButtonItem =
        BarButtonItem{.title = std::string("Go"), .action = [&] { ++rightTaps; }};
    auto navigation = ViewController::create<NavigationController>(first);
    ui.show(navigation);
    Window& window = ui.surface.window();
    auto tapBar = [&](platform::Point inBar) {
        const auto point = navigation->navigationBar()->convertPointTo(inBar, &window);
        window.sendTouch(4, TouchPhase::began, point);
        ui.surface.advance(0.02);
        window.sendTouch(4, TouchPhase::ended, point);
        ui.run(0.5);
    };

    navigation->pushViewController(second, false);
    ui.surface.tick();
    const auto& bar = navigation->navigationBar();
    const auto back = bar->leftView()->frame();
    const auto go = bar->rightView()->frame();
    const double row = bar->bounds().height() - NavigationBar::height;
    // The titles alone are smaller than a finger.
    ASSERT_LT(back.height(), 30);
    ASSERT_LT(go.width(), 44);

    struct Case {
        const char* where;
        platform::Point point;
    };
    const Case backCases[] = {
        {"left of Back", {back.minX() - 5, back.midY()}},
        {"right of Back", {back.maxX() + 4, back.midY()}},
        {"above Back", {back.midX(), row + 3}},
        {"below Back", {back.midX(), row + NavigationBar::height - 3}},
    };
    for (const auto& c : backCases) {
        SCOPED_TRACE(c.where);
        tapBar(c.point);
        EXPECT_EQ(navigation->topViewController(), first);
        navigation->pushViewController(second, false);
        ui.surface.tick();
    }
    const Case goCases[] = {
        {"left of Go", {go.minX() - 6, go.midY()}},
        {"right of Go", {go.maxX() + 6, go.midY()}},
        {"above Go", {go.midX(), row + 3}},
    };
    for (const auto& c : goCases) {
        SCOPED_TRACE(c.where);
        const int before = rightTaps;
        tapBar(c.point);
        EXPECT_EQ(rightTaps, before + 1);
    }
    // The middle of the bar stays the title's: no button takes it.
    tapBar({bar->bounds().midX(), row + NavigationBar::height / 2});
    EXPECT_EQ(navigation->topViewController(), second);
}

// A stack inside a tab: while it slides, the tab bar around it takes no touch either (a tab
// changed half-way would leave the push to end on a screen no longer shown).
TEST(PresentationTest, TheTabBarAroundAMovingStackWaitsForIt) {
    ScreenFixture ui;
    auto first = ui.screen("first");
    auto other = ui.screen("other");
    auto navigation = ViewController::create<NavigationController>(first);
    navigation->setTabBarItem({"Stack", std::nullopt, std::nullopt});
    other->setTabBarItem({"Other", std::nullopt, std::nullopt});
    auto tabs = ViewController::create<TabBarController>();
    tabs->setViewControllers({navigation, other});
    ui.show(tabs);
    ui.run(0.05);
    Window& window = ui.surface.window();
    const auto& otherTab = *tabs->tabBar()->buttons()[1];
    const auto point = otherTab.convertPointTo(otherTab.bounds().center(), &window);
    auto tap = [&] {
        window.sendTouch(5, TouchPhase::began, point);
        ui.surface.advance(0.02);
        window.sendTouch(5, TouchPhase::ended, point);
    };

    navigation->pushViewController(ui.screen("second"), true);
    ui.run(0.1);
    tap();
    EXPECT_EQ(tabs->selectedViewController(), navigation);
    ui.run(0.4);
    tap();
    EXPECT_EQ(tabs->selectedViewController(), other);
}
