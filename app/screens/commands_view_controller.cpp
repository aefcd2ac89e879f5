/*
 * Builds the grid's cells and the controller that lists them. A CommandCell creates its button and
 * tag lazily on first access and lays them out at construction. configure then takes the cell's
 * look from commandLook. On load, the controller makes a collection view with itself as delegate,
 * plus a diffable data source whose cell provider configures each dequeued cell and makes the
 * controller its delegate. A tap therefore runs from cell to controller to the controller's own
 * delegate. Items set before load are kept and shown by the first snapshot at load.
 */
#include "app/screens/commands_view_controller.h"

#include "app/core/console_line.h"
#include "app/core/named_colors.h"
#include "app/ui/tag_view.h"
#include "app/ui/vertical_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane {

namespace ui = platform::ui;

// --- CommandCell -------------------------------------------------------------------------

CommandCell::CommandCell(Key, platform::Rect frame) : ui::CollectionViewCell(frame) {
    // setupLayout calls the lazy accessors, so both subviews exist from construction on.
    setupLayout();
}

std::shared_ptr<CommandCell> CommandCell::create(platform::Rect frame) {
    auto cell = std::make_shared<CommandCell>(Key{}, frame);
    // The action is bound here rather than in the constructor, because binding it needs the
    // shared_ptr that owns the cell.
    cell->backViewButton()->addAction(ui::ControlEvent::touchUpInside,
                                      platform::bindWeak(cell, &CommandCell::tapButton));
    return cell;
}

CommandCell::~CommandCell() = default;

const std::shared_ptr<HighlightedButton>& CommandCell::backViewButton() {
    // The button is built on the first call and kept, so configure and setupLayout always reach
    // the same button.
    if (!backViewButton_) {
        auto button = HighlightedButton::create();
        button->setBackgroundNormalStateColor(namedColor("secondary"));
        button->setImageTintNormalStateColor(platform::Color::white());
        button->setTextNormalStateColor(platform::Color::white());
        button->setCornerRadius(cornerRadius);
        button->setClipsToBounds(true);
        button->setBorderWidth(borderWidth);
        button->setBorderColor(platform::Color::clear());
        const auto& title = button->titleLabel();
        title->setFont(ui::Font::system(15, ui::FontWeight::semibold));
        title->setAdjustsFontSizeToFitWidth(true);
        title->setLineBreakMode(ui::LineBreakMode::wordWrap);
        // Two lines is the most the title gets; configure sets the count per title.
        title->setNumberOfLines(2);
        button->stackView()->setDistribution(ui::StackView::Distribution::fill);
        button->setInsets({16, 12, 12, 12});
        button->setUserInteractionEnabled(true);
        backViewButton_ = button;
    }
    return backViewButton_;
}

const std::shared_ptr<TagView>& CommandCell::bubbleView() {
    if (!bubbleView_) bubbleView_ = TagView::create();
    return bubbleView_;
}

void CommandCell::setupLayout() {
    const auto& button = backViewButton();
    const auto& bubble = bubbleView();
    // The low vertical hugging priority (200) lets the title be the view that grows when the
    // button has spare height.
    button->titleLabel()->setContentHuggingPriority(200, ui::LayoutAxis::vertical);
    setBackgroundColor(platform::Color::clear());
    auto& content = contentView();
    addConstrainedSubviews(content, {button, bubble});
    // The four edge pins have priority 750, below the required 102 × 96 size. When the cell's
    // content differs from that size, the edges give way and the button keeps its size. The tag is
    // pinned to the content's top centre, while the button starts 12 points lower.
    ui::LayoutConstraint::activate({
        button->topAnchor().constraintEqualTo(content.topAnchor(), topInset)->withPriority(750),
        button->leadingAnchor().constraintEqualTo(content.leadingAnchor())->withPriority(750),
        button->trailingAnchor().constraintEqualTo(content.trailingAnchor())->withPriority(750),
        button->bottomAnchor().constraintEqualTo(content.bottomAnchor())->withPriority(750),
        bubble->topAnchor().constraintEqualTo(content.topAnchor()),
        bubble->centerXAnchor().constraintEqualTo(content.centerXAnchor()),
        button->widthAnchor().constraintEqualToConstant(buttonSize.width),
        button->heightAnchor().constraintEqualToConstant(buttonSize.height),
    });
}

void CommandCell::configure(Command command) {
    command_ = command;
    // Every call resets the tag, border and back picture, so a reused cell keeps nothing from its
    // previous command.
    const CommandLook look = commandLook(command);
    auto icon = ui::findNamedImage(look.icon);
    if (!icon) platform::fatal(std::string("Missing app resource: ") + look.icon);
    backViewButton()->iconImageView()->setImage(
        icon->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
    const std::string title = platform::system::localized(look.titleKey);
    backViewButton()->titleLabel()->setText(title);
    // The line count is chosen from the localized text, so the same command may take a different
    // number of lines in another language.
    backViewButton()->titleLabel()->setNumberOfLines(commandTitleLines(title));
    bubbleView()->setHidden(true);
    backViewButton()->setBorderColor(platform::Color::clear());
    const auto& back = backViewButton()->backImageView();
    std::optional<ui::Image> backImage;
    // Only the social-app command gets a back picture, and only when its look names one that is
    // found. Otherwise the back view is cleared and hidden.
    if (command == Command::instagramColor && look.backImage)
        backImage = ui::findNamedImage(*look.backImage);
    back->setImage(backImage);
    back->setHidden(!backImage);
}

void CommandCell::tapButton() {
    // command_ stays empty until configure runs, so a tap on an unconfigured cell is dropped.
    if (!command_) return;
    if (auto target = delegate.lock()) target->commandCellDidTap(*command_);
}

// --- CommandsViewController --------------------------------------------------------------

CommandsViewController::CommandsViewController() = default;

CommandsViewController::~CommandsViewController() {
    printConsoleLine("deinit CommandsViewController");
}

void CommandsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupUI();
    // The first snapshot shows whatever setItems stored before the view loaded.
    applySnapshot(false);
}

void CommandsViewController::setupUI() {
    // The controller hands itself out only as weak pointers, as collection-view delegate and as
    // each cell's delegate, so neither the view nor the cells keep it alive.
    std::weak_ptr<ui::CollectionViewDelegate> asDelegate =
        std::dynamic_pointer_cast<ui::CollectionViewDelegate>(shared_from_this());
    collectionView_ = makeCollectionView(*view(), commandsLayout(12, {0, 16, 14, 16}),
                                         {cellRegistration<CommandCell>()}, asDelegate);
    std::weak_ptr<CommandCellDelegate> self =
        std::dynamic_pointer_cast<CommandCellDelegate>(shared_from_this());
    dataSource_ = DataSource::make(collectionView_,
                                   [self](ui::CollectionView& view, const ui::IndexPath& path,
                                          const Command& command) -> ui::CellPtr {
                                       // Cells are reused, so each is configured again and its
                                       // delegate reset every time it is handed out.
                                       auto cell = dequeue<CommandCell>(view, path);
                                       cell->configure(command);
                                       cell->delegate = self;
                                       return cell;
                                   });
    view()->setBackgroundColor(platform::Color::clear());
    collectionView_->setBackgroundColor(platform::Color::clear());
}

void CommandsViewController::setItems(std::vector<Command> items, bool animated) {
    items_ = std::move(items);
    // Before load, only the items are stored; viewDidLoad applies them.
    if (isViewLoaded()) applySnapshot(animated);
}

void CommandsViewController::applySnapshot(bool animated) {
    // The returned snapshot is kept, so currentSnapshot() reflects what was last applied.
    currentSnapshot_ = korvane::applySnapshot(items_, dataSource_.get(), animated);
}

void CommandsViewController::commandCellDidTap(Command command) {
    // With no delegate set, or one already gone, the tap is dropped.
    if (auto target = delegate.lock()) target->commandsViewControllerDidSelect(*this, command);
}

}  // namespace korvane
