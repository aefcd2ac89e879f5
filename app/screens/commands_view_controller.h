#pragma once
// The share-command grid: a horizontally scrolling row of share commands (Command, see
// video_sharing.h), each a rounded 102 × 96-point button with its icon over its title, on
// the app's "secondary" colour. A tap on a command goes to the grid's delegate with the
// command. The grid is a ready part for any screen that wants command buttons: the owner
// sets `items` through setItems() (one section, the commands in order) and becomes the
// delegate.
//
// CommandCell shows one command: the icon as a template in white, the title (two lines
// when it holds a space, else one), the back picture only for the social-app command, and a
// hidden tag above the button. A cell that was never configured ignores taps.
//
// Thread: main loop only. Make the grid with ViewController::create<CommandsViewController>().
//
//   auto grid = ViewController::create<CommandsViewController>();
//   grid->delegate = weakOwner;
//   grid->setItems({Command::shareVideo, Command::instagramColor});

#include <memory>
#include <optional>
#include <vector>

#include "app/screens/video_sharing.h"
#include "app/ui/collection_helpers.h"
#include "platform/ui/collection/collection_view_cell.h"
#include "platform/ui/screens/view_controller.h"

namespace korvane {

class CommandsViewController;
class HighlightedButton;
class TagView;

class CommandsViewControllerDelegate {
  public:
    virtual ~CommandsViewControllerDelegate() = default;
    virtual void commandsViewControllerDidSelect(CommandsViewController& grid, Command command) = 0;
};

class CommandCellDelegate {
  public:
    virtual ~CommandCellDelegate() = default;
    virtual void commandCellDidTap(Command command) = 0;
};

class CommandCell : public platform::ui::CollectionViewCell, public Registerable {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    static constexpr double cornerRadius = 12.0;
    static constexpr double borderWidth = 2.0;
    static constexpr double topInset = 12.0;
    static constexpr platform::Size buttonSize{102, 96};

    // Binds the button's action to the cell.
    static std::shared_ptr<CommandCell> create(platform::Rect frame = {});
    CommandCell(Key, platform::Rect frame);
    ~CommandCell() override;

    std::weak_ptr<CommandCellDelegate> delegate;
    const std::optional<Command>& command() const { return command_; }

    const std::shared_ptr<HighlightedButton>& backViewButton();
    const std::shared_ptr<TagView>& bubbleView();

    // Shows the command. A missing icon stops the process.
    void configure(Command command);
    // The button's action: tells the delegate, when there is a command and a delegate.
    void tapButton();

  private:
    void setupLayout();

    std::optional<Command> command_;
    std::shared_ptr<HighlightedButton> backViewButton_;
    std::shared_ptr<TagView> bubbleView_;
};

class CommandsViewController : public platform::ui::ViewController,
                               public platform::ui::CollectionViewDelegate,
                               public CommandCellDelegate {
  public:
    using DataSource = platform::ui::DiffableDataSource<Section, Command>;
    using Snapshot = platform::ui::DiffableSnapshot<Section, Command>;

    CommandsViewController();
    ~CommandsViewController() override;

    std::weak_ptr<CommandsViewControllerDelegate> delegate;

    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<DataSource>& dataSource() const { return dataSource_; }
    const std::optional<Snapshot>& currentSnapshot() const { return currentSnapshot_; }
    const std::vector<Command>& items() const { return items_; }
    // Shows `items` in order (once the view has loaded; at load otherwise).
    void setItems(std::vector<Command> items, bool animated = false);

    // A cell's tap: passed on to the delegate with the grid.
    void commandCellDidTap(Command command) override;

  protected:
    void viewDidLoad() override;

  private:
    void setupUI();
    void applySnapshot(bool animated);

    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<DataSource> dataSource_;
    std::optional<Snapshot> currentSnapshot_;
    std::vector<Command> items_;
};

}  // namespace korvane
