// ctest-label: dance-screens
// The share-command grid in a headless window: the commands in order, each cell's look, and
// a tap on a command reaching the grid's delegate.
#include "app/screens/commands_view_controller.h"

#include <gtest/gtest.h>

#include "app/ui/tag_view.h"
#include "app/ui/vertical_button.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/screens/window_scene.h"
#include "platform/ui/view/window.h"
#include "screens_test_support.h"
#include "tests/support/temp_home.h"

using namespace korvane;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// Records which grid reported each selection and each selected command, in order.
struct Chosen : CommandsViewControllerDelegate {
    void commandsViewControllerDidSelect(CommandsViewController& grid, Command command) override {
        from = &grid;
        commands.push_back(command);
    }
    CommandsViewController* from = nullptr;
    std::vector<Command> commands;
};

// A screen that holds the grid in a 140-point band at its bottom, over the app's black.
struct GridHost {
    // Follows the child containment order: addChild, add the view, then didMove. The band is
    // pinned to the root's sides, to its safe-area bottom and to 140 points high.
    GridHost() {
        root->view()->setBackgroundColor(platform::Color::black());
        root->addChild(grid);
        const auto& band = grid->view();
        band->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->view()->addSubview(band);
        grid->didMove(root.get());
        ui::LayoutConstraint::activate({
            band->leadingAnchor().constraintEqualTo(root->view()->leadingAnchor()),
            band->trailingAnchor().constraintEqualTo(root->view()->trailingAnchor()),
            band->bottomAnchor().constraintEqualTo(
                root->view()->safeAreaLayoutGuide().bottomAnchor()),
            band->heightAnchor().constraintEqualToConstant(140),
        });
        scene.setRootViewController(root);
        settle();
    }
    // Runs the headless window for a third of a second so layout and snapshot updates take effect.
    void settle() { test::runWindow(surface, 10 / 30.0); }
    // Returns null for an index with no cell, or with a cell that is not a CommandCell.
    std::shared_ptr<CommandCell> cell(int item) {
        return std::dynamic_pointer_cast<CommandCell>(
            grid->collectionView()->cellForItem({0, item}));
    }

    ui::HeadlessSurface surface;
    // Members initialise in declaration order, so the surface exists before the scene takes its
    // window.
    ui::WindowScene scene{surface.sharedWindow()};
    std::shared_ptr<ui::ViewController> root = ui::ViewController::create<ui::ViewController>();
    std::shared_ptr<CommandsViewController> grid =
        ui::ViewController::create<CommandsViewController>();
};

}  // namespace

TEST(CommandsGrid, ShowsTheCommandsInOrderAndPassesATapToItsDelegate) {
    test::TempHome home;
    GridHost host;
    auto chosen = std::make_shared<Chosen>();
    host.grid->delegate = chosen;
    // setItems is followed by settle so the snapshot and cells exist before they are read.
    host.grid->setItems({Command::shareVideo, Command::instagramColor});
    host.settle();

    ASSERT_TRUE(host.grid->currentSnapshot());
    EXPECT_EQ(host.grid->currentSnapshot()->itemIdentifiers(),
              (std::vector<Command>{Command::shareVideo, Command::instagramColor}));
    auto share = host.cell(0);
    auto social = host.cell(1);
    ASSERT_TRUE(share && social);

    struct Expect {
        std::shared_ptr<CommandCell> cell;
        Command command;
        std::string title;
        int lines;
        bool backImage;
    };
    // Share video wraps to two lines and has no back image. Instagram has one line and shows a
    // back image. Both icons draw as templates.
    for (const auto& c : {Expect{share, Command::shareVideo, "Share video", 2, false},
                          Expect{social, Command::instagramColor, "Instagram", 1, true}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.cell->command(), c.command);
        const auto& button = c.cell->backViewButton();
        EXPECT_EQ(button->titleLabel()->text(), c.title);
        EXPECT_EQ(button->titleLabel()->numberOfLines(), c.lines);
        EXPECT_EQ(!button->backImageView()->isHidden(), c.backImage);
        EXPECT_EQ(button->backImageView()->image().has_value(), c.backImage);
        EXPECT_TRUE(c.cell->bubbleView()->isHidden());
        EXPECT_TRUE(button->iconImageView()->image()->drawsAsTemplate());
        // The button keeps its size, 12 points below the cell's top.
        EXPECT_EQ(button->frame().size, CommandCell::buttonSize);
        EXPECT_EQ(button->frame().origin.y, CommandCell::topInset);
    }
    // The row starts 16 points in and keeps 12 points between the commands.
    const auto first = share->convertRectTo(share->bounds(), nullptr);
    const auto second = social->convertRectTo(social->bounds(), nullptr);
    EXPECT_EQ(first.origin.x, 16);
    EXPECT_EQ(second.origin.x, first.origin.x + first.size.width + 12);

    fs::create_directories("screens");
    // The PNG is written under the working directory's screens folder for inspection.
    EXPECT_TRUE(host.surface.writePNG("screens/commands.png"));

    // A real tap on the second command's button.
    const auto& button = social->backViewButton();
    // The button's centre, in window coordinates, gets touch began and ended with the same id.
    // This drives the window's hit testing like a real tap.
    const auto centre = button->convertPointTo(
        {button->bounds().size.width / 2, button->bounds().size.height / 2}, nullptr);
    host.surface.window().sendTouch(1, ui::TouchPhase::began, centre);
    host.surface.window().sendTouch(1, ui::TouchPhase::ended, centre);
    host.settle();
    EXPECT_EQ(chosen->commands, std::vector<Command>{Command::instagramColor});
    EXPECT_EQ(chosen->from, host.grid.get());

    // Without a delegate a tap goes nowhere.
    host.grid->delegate.reset();
    // tapButton goes through the cell to the grid. With the delegate reset, the recorded commands
    // stay at one.
    share->tapButton();
    EXPECT_EQ(chosen->commands.size(), 1u);
}

TEST(CommandsGrid, ACellNeverConfiguredIgnoresTaps) {
    test::TempHome home;
    auto chosen = std::make_shared<Chosen>();
    auto grid = ui::ViewController::create<CommandsViewController>();
    grid->delegate = chosen;
    auto cell = CommandCell::create();
    // The cell's delegate is the grid, which forwards to Chosen. An unconfigured cell has no
    // command, so its tap is dropped until configure gives it one.
    cell->delegate = grid;
    cell->tapButton();
    EXPECT_TRUE(chosen->commands.empty());
    // Configured, the same cell passes its command on.
    cell->configure(Command::shareVideo);
    cell->tapButton();
    EXPECT_EQ(chosen->commands, std::vector<Command>{Command::shareVideo});
}
