// ctest-label: ui
#include <gtest/gtest.h>

#include "app/ui/spinner_view_controller.h"
#include "app/ui/web_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/address_opener.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/host/pasteboard.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_home.h"
#include "ui_fixture.h"

using namespace korvane;
using namespace platform::ui;
using korvane::test::UiFixture;

namespace {

// Adds a recording address opener and an in-memory pasteboard to the UI fixture. Every page built
// by page() gets these same two objects, so a test can read which addresses were opened and what
// was copied.
struct WebPageFixture : UiFixture {
    std::shared_ptr<platform::system::RecordingAddressOpener> opener =
        std::make_shared<platform::system::RecordingAddressOpener>();
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();

    // Builds the controller and sets its address but does not load its view, so nothing is opened
    // yet. The open happens only once the view loads.
    std::shared_ptr<WebViewController> page(std::optional<std::string> url) {
        auto controller = ViewController::create<WebViewController>(opener, pasteboard);
        controller->setUrl(std::move(url));
        return controller;
    }
    // Collects the detail of each recorded opener call in call order. The tests compare these
    // details with the page addresses.
    std::vector<std::string> opened() const {
        std::vector<std::string> addresses;
        for (const auto& call : opener->calls().calls()) addresses.push_back(call.detail);
        return addresses;
    }
};

void drainMain() {
    // Drains the main loop four times in a row, so tasks posted while an earlier drain runs also
    // run before the test checks anything.
    for (int turn = 0; turn < 4; ++turn) platform::dispatch::main().drain();
}

// A plain screen added as a child of the fixture's root, filling it.
std::shared_ptr<BaseViewController> screenInRoot(UiFixture& ui) {
    // Order of steps: the child link first, then the screen's view inside the root's view, sized
    // to the root's bounds. didMove comes last, so the screen hears of its parent only once it is
    // placed.
    auto screen = ViewController::create<BaseViewController>();
    ui.root->addChild(screen);
    ui.root->view()->addSubview(screen->view());
    screen->view()->setFrame(ui.root->view()->bounds());
    screen->didMove(ui.root.get());
    return screen;
}

}  // namespace

TEST(WebViewControllerTest, OpensItsAddressOnceWhenTheViewLoadsAndShowsItCopyable) {
    WebPageFixture ui;
    auto page = ui.page("https://example.org/terms");
    EXPECT_TRUE(ui.opened().empty());  // nothing before the view loads
    ASSERT_TRUE(ui.root->present(page, false));
    // Presenting is not enough: 0.1 s of clock lets the view load and start the open. The drain
    // that follows delivers the opener's completion, and only after it do the recorded address and
    // the "Opened" status appear.
    ui.run(0.1);
    drainMain();  // the opener's end comes on the main loop
    EXPECT_EQ(ui.opened(), std::vector<std::string>{"https://example.org/terms"});
    EXPECT_TRUE(page->didOpen());
    ASSERT_TRUE(page->addressLabel());
    EXPECT_EQ(page->addressLabel()->text(),
              std::optional<std::string>("https://example.org/terms"));
    EXPECT_EQ(page->statusLabel()->text(), std::optional<std::string>("Opened in your browser"));

    // Long press, Copy: the address lands on the pasteboard.
    page->addressLabel()->showMenu();
    // The menu button exists only after showMenu. Asserting here ends the test instead of
    // dereferencing a null button at the tap.
    ASSERT_TRUE(page->addressLabel()->menuButton());
    ui.tap(*page->addressLabel()->menuButton());
    EXPECT_EQ(ui.pasteboard->string(), std::optional<std::string>("https://example.org/terms"));

    // Loaded once: a later address is not opened.
    page->setUrl("https://example.org/privacy");
    // The view has already loaded, so the new address is shown but not opened; the opener's call
    // count stays at one.
    ui.run(0.1);
    EXPECT_EQ(ui.opened().size(), 1u);
}

TEST(WebViewControllerTest, NoAddressOrARefusedOneOpensNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> url;
        bool label;
    };
    // label says whether an address label should exist. That is so whenever an address is given,
    // even one the page refuses to open.
    const Case cases[] = {
        {"no address: an empty page", std::nullopt, false},
        {"not a web address", "file:///etc/passwd", true},
        {"an option in disguise", "--help", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case keeps opener calls from one case out of the next.
        WebPageFixture ui;
        auto page = ui.page(c.url);
        // The view is loaded directly, without presenting or running the clock. Refusal must
        // therefore be decided synchronously during the load.
        page->loadViewIfNeeded();
        EXPECT_TRUE(ui.opened().empty());
        EXPECT_FALSE(page->didOpen());
        EXPECT_EQ(page->addressLabel() != nullptr, c.label);
        if (c.label) {
            EXPECT_EQ(page->statusLabel()->text(),
                      std::optional<std::string>("This address cannot be opened"));
        }
    }
}

// The status line follows the desktop's opener (a stand-in for xdg-open on PATH): it says
// that the browser is opening the address while the opener runs, then whether it did.
TEST(WebViewControllerTest, TheStatusLineSaysWhetherTheBrowserOpenedTheAddress) {
    struct Case {
        const char* name;
        // 0 is success, 1 is a failing run, and nullopt means no xdg-open program is present for
        // that case.
        std::optional<int> status;  // of xdg-open; none: not installed
        const char* shown;
    };
    const Case cases[] = {
        {"opened", 0, "Opened in your browser"},
        {"xdg-open failed", 1, "Your browser could not be opened (xdg-open ended with status 1)"},
        {"no xdg-open", std::nullopt, "This address cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the fixture and the page, so the program stays on PATH until after they
        // are destroyed at the end of the iteration.
        korvane::test::FakeProgramOnPath xdgOpen("xdg-open", c.status);
        WebPageFixture ui;
        // The real XdgAddressOpener replaces the fixture's recording one, so the status comes from
        // actually running the program found on PATH.
        auto page = ViewController::create<WebViewController>(
            std::make_shared<platform::system::XdgAddressOpener>(), ui.pasteboard);
        page->setUrl("https://example.org/terms");
        page->loadViewIfNeeded();
        ASSERT_TRUE(page->statusLabel());
        const std::optional<std::string> opening("Opening in your browser…");
        // The page waits in the "Opening" state only when the program exists. With no program, the
        // final message is already set by the load, so the pump is skipped.
        if (c.status) {
            EXPECT_EQ(page->statusLabel()->text(), opening);
            // pumpMainUntil runs the main loop until the status leaves the "Opening" text. It
            // returns false if that never happens, and the ASSERT turns that into a failure.
            ASSERT_TRUE(korvane::test::pumpMainUntil(
                [&] { return page->statusLabel()->text() != opening; }));
        }
        EXPECT_EQ(page->statusLabel()->text(), std::optional<std::string>(c.shown));
        // didOpen is true whenever xdg-open ran, even when it ended with status 1. It is false
        // only when the program was missing.
        EXPECT_EQ(page->didOpen(), c.status.has_value());
    }
}

TEST(SpinnerTest, ShowPinsTheOverlayOverTheScreenAndHideTakesItAway) {
    UiFixture ui;
    auto screen = screenInRoot(ui);

    screen->showSpinner();
    EXPECT_FALSE(screen->spinner());  // on the main queue, not at once
    drainMain();
    // After the drain, the clock runs briefly and the surface ticks before the overlay's geometry
    // is read.
    ui.run(0.05);
    auto overlay = screen->spinner();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->parent(), screen.get());
    EXPECT_EQ(overlay->view()->superview(), screen->view().get());
    EXPECT_EQ(overlay->view()->frame(), screen->view()->bounds());
    EXPECT_EQ(overlay->view()->backgroundColor(), (platform::Color{0, 0, 0, 0.7f}));
    EXPECT_TRUE(overlay->spinner()->isAnimating());
    EXPECT_EQ(overlay->spinner()->style(), ActivityIndicatorView::Style::large);
    EXPECT_EQ(overlay->spinner()->center(), overlay->view()->bounds().center());

    std::vector<std::string> order;
    // The completion records whether the overlay still has a parent when it runs. The expected
    // entry shows that hideSpinner detaches the overlay before calling the completion.
    screen->hideSpinner([&] {
        order.push_back(screen->spinner()->parent() ? "completion while shown"
                                                    : "completion after removal");
    });
    drainMain();
    EXPECT_EQ(order, std::vector<std::string>{"completion after removal"});
    // Hiding detaches the overlay's view and child link, but the accessor keeps returning the same
    // object.
    EXPECT_EQ(screen->spinner(), overlay);  // kept after hiding
    EXPECT_FALSE(overlay->view()->superview());
    EXPECT_TRUE(screen->children().empty());
}

// Two shows in a row (a wait that starts while the spinner is up) leave one overlay, so the
// hide that follows leaves the screen free to touch.
TEST(SpinnerTest, ASecondShowReplacesTheOverlayAndOneHideClearsTheScreen) {
    UiFixture ui;
    auto screen = screenInRoot(ui);

    screen->showSpinner();
    drainMain();
    auto first = screen->spinner();
    // The second show must detach the first overlay and add a new one, leaving exactly one child
    // for the next hide to remove.
    screen->showSpinner();
    drainMain();
    ASSERT_NE(screen->spinner(), first);
    EXPECT_FALSE(first->view()->superview());
    EXPECT_EQ(screen->children().size(), 1u);

    screen->hideSpinner();
    drainMain();
    EXPECT_TRUE(screen->children().empty());
    // The screen's own view has no other subviews, so both lists must be empty once the single
    // overlay is gone.
    EXPECT_TRUE(screen->view()->subviews().empty());
}

TEST(SpinnerTest, AScreenGoneBeforeTheMainQueueRunsIsLeftAlone) {
    // The screen is destroyed at the end of the inner block while its show and hide are still
    // queued. The later drain must skip them, so the completion never runs.
    bool completed = false;
    {
        auto screen = ViewController::create<BaseViewController>();
        screen->showSpinner();
        screen->hideSpinner([&] { completed = true; });
    }
    drainMain();
    EXPECT_FALSE(completed);
}
