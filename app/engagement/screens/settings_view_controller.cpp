/*
 * Builds the settings screen in code: a list-layout collection view fed by a diffable data source,
 * with a centred stack holding the version and credit labels below it. viewDidLoad lays out the
 * views first, then creates the data source over the collection view, then applies the first
 * snapshot, which reaches the list only once the data source exists. Rows come from the generator
 * in Services. makeCell picks a cell class by the row's variant alternative, and didSelectItem
 * acts only on links and nested lists. A switch change comes back through switchDidChange and
 * rebuilds the whole list.
 */
#include "app/engagement/screens/settings_view_controller.h"

#include "app/core/palette.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/engagement/screens/settings_cells.h"
#include "platform/base/bind_weak.h"
#include "platform/system/address_opener.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/collection/list_layout.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/switch.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"

namespace korvane {

namespace ui = platform::ui;

namespace {

// These attributes carry only a foreground colour. They colour the whole credit line white and
// then recolour the partner's name.
platform::ui::TextAttributes labelTextColor(platform::Color color) {
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

}  // namespace

SettingsViewController::SettingsViewController(Services services)
    : services_(std::move(services)) {}

SettingsViewController::~SettingsViewController() = default;

// For example, short "x", build "y" and a development install give "Version: x(y) debug". There is
// no space before the bracket.
std::string SettingsViewController::versionText(const std::string& shortVersion,
                                                const std::string& build,
                                                bool isDevelopmentInstall) {
    return "Version: " + shortVersion + "(" + build + ")" + (isDevelopmentInstall ? " debug" : "");
}

// The label is built on the first call and kept. setupUI calls this twice, once for the stack and
// once for the list's bottom constraint, and both calls must get the same label.
const std::shared_ptr<ui::Label>& SettingsViewController::versionLabel() {
    if (!versionLabel_) {
        versionLabel_ = std::make_shared<ui::Label>();
        versionLabel_->setText(versionText(services_.shortVersion, services_.buildVersion,
                                           services_.isDevelopmentInstall));
        versionLabel_->setTextColor(platform::Color::white().withAlpha(0.32f));
        versionLabel_->setFont(ui::Font::system(15));
    }
    return versionLabel_;
}

// This label is lazy, like versionLabel. rangeOf finds "quBo" inside the text and only that range
// is recoloured blue. If the name were missing, the whole line would stay white. The whole label
// takes taps.
const std::shared_ptr<ui::Label>& SettingsViewController::poweredLabel() {
    if (!poweredLabel_) {
        poweredLabel_ = std::make_shared<ui::Label>();
        ui::AttributedString text("Powered by quBo", labelTextColor(platform::Color::white()));
        if (auto range = text.rangeOf("quBo")) {
            text.addAttributes(labelTextColor(Palette::blue()), *range);
        }
        poweredLabel_->setAttributedText(text);
        poweredLabel_->setFont(ui::Font::system(15));
        poweredLabel_->setUserInteractionEnabled(true);
        poweredLabel_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            platform::bindWeak(this, &SettingsViewController::poweredTapped)));
    }
    return poweredLabel_;
}

// Only a finished tap opens the partner's site. A tap in any other state does nothing.
void SettingsViewController::poweredTapped(ui::GestureRecognizer& tap) {
    if (tap.state() == ui::GestureState::ended) tapPowered();
}

void SettingsViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(Palette::black());
    setView(root);
}

// The cell provider holds the screen weakly, so the closure does not keep the screen alive. Once
// the screen is gone it returns no cell.
void SettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupUI();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dataSource_ = DataSource::make(
        collectionView_,
        [weak](ui::CollectionView& view, const ui::IndexPath& path,
               const SettingsRow& row) -> ui::CellPtr {
            auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
            return self ? self->makeCell(view, path, row) : nullptr;
        });
    applySnapshot(true);
}

// Every row is rowHeight (60 points) high. The screen makes itself the delegate through
// shared_from_this, so this must run once a shared_ptr owns the screen, as it does from
// viewDidLoad.
void SettingsViewController::setupUI() {
    const auto& root = view();
    ui::ListConfiguration list;
    list.rowHeight = rowHeight;
    collectionView_ = std::make_shared<ui::CollectionView>(root->bounds(),
                                                           std::make_shared<ui::ListLayout>(list));
    collectionView_->setBackgroundColor(Palette::black());
    collectionView_->setDelegate(
        std::dynamic_pointer_cast<ui::CollectionViewDelegate>(shared_from_this()));
    collectionView_->setAlwaysBounceVertical(true);
    collectionView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Cells must be registered before the data source dequeues them. ContactUsCell registers by
    // hand because its factory needs the pasteboard.
    registerCell<LinkSettingCell>(*collectionView_);
    registerCell<SwitchSettingCell>(*collectionView_);
    const auto contactUs = contactUsCellRegistration(services_.pasteboard);
    collectionView_->registerCell(contactUs.identifier, contactUs.factory);
    registerCell<ClickSettingCell>(*collectionView_);

    // The version line sits above the credit line, 12 points apart and centred. The stack's bottom
    // is 32 points above the safe area's bottom, and the list ends 16 points above the version
    // line.
    stackView_ =
        std::make_shared<ui::StackView>(std::vector<ui::ViewPtr>{versionLabel(), poweredLabel()});
    stackView_->setAxis(ui::LayoutAxis::vertical);
    stackView_->setAlignment(ui::StackView::Alignment::center);
    stackView_->setSpacing(12);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

    // Both views must be in the root's hierarchy before constraints between them and the root are
    // activated.
    root->addSubview(collectionView_);
    root->addSubview(stackView_);
    // The list fills the view from its top; the collection view insets its content by the
    // safe area, so the first row starts below the navigation bar and scrolls under it.
    ui::LayoutConstraint::activate({
        stackView_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                     -32),
        stackView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        collectionView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        collectionView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        collectionView_->topAnchor().constraintEqualTo(root->topAnchor()),
        collectionView_->bottomAnchor().constraintEqualTo(versionLabel()->topAnchor(), -16),
    });
}

// This tests the variant's alternatives in order and falls through to ActionItem, where std::get
// throws bad_variant_access for any alternative not tested above. Links and nested lists share
// LinkSettingCell and differ only in what selecting them does.
ui::CellPtr SettingsViewController::makeCell(ui::CollectionView& view, const ui::IndexPath& path,
                                             const SettingsRow& row) {
    if (const auto* link = std::get_if<LinkToWebItem>(&row.type)) {
        auto cell = dequeue<LinkSettingCell>(view, path);
        cell->titleLabel()->setText(link->title);
        return cell;
    }
    if (const auto* list = std::get_if<SettingsItem>(&row.type)) {
        auto cell = dequeue<LinkSettingCell>(view, path);
        cell->titleLabel()->setText(list->title);
        return cell;
    }
    if (const auto* toggle = std::get_if<SwitchItem>(&row.type)) {
        auto cell = dequeue<SwitchSettingCell>(view, path);
        cell->titleLabel()->setText(toggle->title);
        cell->switchButton()->setOn(toggle->isSwitchOn, false);
        cell->completion = toggle->completion;
        // The cell stores the screen weakly as its delegate, so a switch change rebuilds this list
        // after the completion set just above has run.
        cell->delegate = std::dynamic_pointer_cast<SwitchSettingCellDelegate>(shared_from_this());
        return cell;
    }
    if (const auto* copy = std::get_if<CopybleItem>(&row.type)) {
        auto cell = dequeue<ContactUsCell>(view, path);
        cell->titleLabel()->setAttributedText(copy->text);
        // The label shows the styled text, while its Copy writes copybleText instead.
        cell->titleLabel()->setReplacedText(copy->copybleText);
        return cell;
    }
    const auto& action = std::get<ActionItem>(row.type);
    auto cell = dequeue<ClickSettingCell>(view, path);
    cell->button()->setTitle(action.title, ui::ControlState::normal);
    cell->completion = action.completion;
    return cell;
}

// With no generator the list becomes empty. The result is kept as the current snapshot even while
// no data source exists, so rows() still reports it.
void SettingsViewController::applySnapshot(bool animated) {
    currentSnapshot_ = korvane::applySnapshot(
        services_.generator ? services_.generator->items() : std::vector<SettingsRow>{},
        dataSource_.get(), animated);
}

// This returns an empty list before the first build.
std::vector<SettingsRow> SettingsViewController::rows() const {
    return currentSnapshot_ ? currentSnapshot_->itemIdentifiers() : std::vector<SettingsRow>{};
}

// This runs on every appearance, so the titles are written again and settings_viewed is logged
// each time the screen shows.
void SettingsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    const std::string title = platform::system::localized("settingsTitle");
    showTabTitle(*this, title);
    if (auto* navigation = navigationController()) navigation->navigationItem().title = title;
    if (auto* tabBar = tabBarController()) tabBar->navigationItem().title = title;
    logEvent(PeAnalytics::Event::settings_viewed);
}

// The row is looked up by its path. A path the data source does not know, or a switch, copy or
// action row, does nothing. A nested list copies this screen's services and swaps in the row's
// generator, so the pushed screen keeps the web opener, pasteboard and version text. Without a
// navigation controller nothing is pushed.
void SettingsViewController::didSelectItem(ui::CollectionView&, const ui::IndexPath& path) {
    if (!dataSource_) return;
    const auto row = dataSource_->itemIdentifier(path);
    if (!row) return;
    if (const auto* link = std::get_if<LinkToWebItem>(&row->type)) {
        // The event is logged before the page opens. A row without an event only opens the page,
        // and without openWeb nothing opens.
        if (link->event) logEvent(*link->event);
        if (services_.openWeb) services_.openWeb(*this, link->url);
    } else if (const auto* list = std::get_if<SettingsItem>(&row->type)) {
        auto* navigation = navigationController();
        if (!navigation) return;
        auto services = services_;
        services.generator = list->generator;
        auto next = ViewController::create<SettingsViewController>(services);
        next->setTitle(list->title);
        next->navigationItem().title = list->title;
        navigation->pushViewController(next, true);
    }
}

// The switch's state is ignored. The generator is asked again for every row, so all rows reflect
// whatever the completion changed.
void SettingsViewController::switchDidChange(bool /*isOn*/) {
    applySnapshot(true);
}

// Nothing opens without an address opener or when the partner site is empty. The opener's result
// is discarded.
void SettingsViewController::tapPowered() {
    if (services_.addressOpener && !services_.partnerSite.empty()) {
        (void)services_.addressOpener->open(services_.partnerSite);
    }
}

}  // namespace korvane
