/*
 * Shows a settings list as a vertical stack of row cells, above a centered version label and a
 * tappable "Powered by" label. Rows come from the injected generator: applySnapshot asks it for
 * fresh rows and rebuilds every cell. It runs when the view loads and again after any switch row
 * changes, so the switches show stored state. Link and nested-list rows send taps back to
 * didSelectRow by index. A nested list pushes a new controller of the same type, with the same
 * services but the nested generator. Cell and label callbacks that reach this controller do so
 * through weak references.
 */
#include "app/engagement/settings_view_controller.h"

#include "app/core/placeholder_tab_screen.h"
#include "app/engagement/settings_cells.h"
#include "app/ui/palette.h"
#include "platform/system/address_opener.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/pasteboard.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/text/localized_strings.h"

namespace korvane {

namespace ui = platform::ui;

namespace {

platform::ui::TextAttributes labelTextColor(platform::Color color) {
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

// Tells the screen about switch changes without keeping it alive.
class SettingsSwitchRelay : public SwitchSettingCellDelegate {
  public:
    explicit SettingsSwitchRelay(std::weak_ptr<ui::ViewController> screen)
        : screen_(std::move(screen)) {}
    void switchDidChange(bool isOn) override {
        // The cast relies on the weak pointer coming from a SettingsViewController's
        // weak_from_this, which is how makeCell builds every relay.
        if (auto screen = std::static_pointer_cast<SettingsViewController>(screen_.lock())) {
            screen->switchDidChange(isOn);
        }
    }

  private:
    std::weak_ptr<ui::ViewController> screen_;
};

std::shared_ptr<ui::View> settingsRowSeparator() {
    auto line = std::make_shared<ui::View>();
    line->setBackgroundColor(platform::Color::white().withAlpha(0.12f));
    line->setTranslatesAutoresizingMaskIntoConstraints(false);
    return line;
}

}  // namespace

SettingsViewController::SettingsViewController(Services services)
    : services_(std::move(services)) {}

SettingsViewController::~SettingsViewController() = default;

std::string SettingsViewController::versionText(const std::string& shortVersion,
                                                const std::string& build,
                                                bool isDevelopmentInstall) {
    // Example: "1.4", "210" and true give "Version: 1.4(210) debug"; outside a development install
    // the " debug" suffix is dropped.
    return "Version: " + shortVersion + "(" + build + ")" + (isDevelopmentInstall ? " debug" : "");
}

const std::shared_ptr<ui::Label>& SettingsViewController::versionLabel() {
    // The label is built once and cached, so loadView's two calls return the same label: the one
    // placed in the stack and the one the table's bottom is pinned to.
    if (!versionLabel_) {
        versionLabel_ = std::make_shared<ui::Label>();
        versionLabel_->setText(versionText(services_.shortVersion, services_.buildVersion,
                                           services_.isDevelopmentInstall));
        versionLabel_->setTextColor(platform::Color::white().withAlpha(0.32f));
        versionLabel_->setFont(ui::Font::system(15));
    }
    return versionLabel_;
}

const std::shared_ptr<ui::Label>& SettingsViewController::poweredLabel() {
    if (!poweredLabel_) {
        poweredLabel_ = std::make_shared<ui::Label>();
        ui::AttributedString text("Powered by quBo", labelTextColor(platform::Color::white()));
        // Only the "quBo" part turns blue; the rest stays white.
        if (auto range = text.rangeOf("quBo")) {
            text.addAttributes(labelTextColor(Palette::blue()), *range);
        }
        poweredLabel_->setAttributedText(text);
        poweredLabel_->setFont(ui::Font::system(15));
        // Interaction must be switched on here, or the tap recognizer on the label would never
        // fire.
        poweredLabel_->setUserInteractionEnabled(true);
        // The controller holds the label and the label holds the recognizer, so a weak capture
        // avoids a cycle back to the controller.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        poweredLabel_->addGestureRecognizer(
            std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
                if (tap.state() != ui::GestureState::ended) return;
                if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) {
                    self->tapPowered();
                }
            }));
    }
    return poweredLabel_;
}

void SettingsViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(Palette::black());
    setView(root);

    // listView_ is pinned only at its top and sides, so its height comes from the rows' fixed
    // heights; the table around it clips anything that overflows.
    listView_ = std::make_shared<ui::StackView>();
    listView_->setAxis(ui::LayoutAxis::vertical);
    listView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto table = std::make_shared<ui::View>();
    table->setBackgroundColor(Palette::black());
    table->setClipsToBounds(true);
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    table->addSubview(listView_);

    stackView_ =
        std::make_shared<ui::StackView>(std::vector<ui::ViewPtr>{versionLabel(), poweredLabel()});
    stackView_->setAxis(ui::LayoutAxis::vertical);
    stackView_->setAlignment(ui::StackView::Alignment::center);
    stackView_->setSpacing(12);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

    root->addSubview(table);
    root->addSubview(stackView_);
    // The table ends 16 points above the version label, and the footer stack sits 32 points above
    // the bottom safe area, so the list fills the space between the top safe area and the footer.
    ui::LayoutConstraint::activate({
        stackView_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                     -32),
        stackView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        table->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        table->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        table->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        table->bottomAnchor().constraintEqualTo(versionLabel()->topAnchor(), -16),
        listView_->leadingAnchor().constraintEqualTo(table->leadingAnchor()),
        listView_->trailingAnchor().constraintEqualTo(table->trailingAnchor()),
        listView_->topAnchor().constraintEqualTo(table->topAnchor(), 16),
    });
    // Cells are built only once listView_ exists; an earlier applySnapshot only fetches rows.
    applySnapshot(false);
}

std::shared_ptr<ui::View> SettingsViewController::makeCell(size_t index, const SettingsRow& row) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The index is captured per cell and matches rows_ because applySnapshot rebuilds cells and
    // rows together.
    auto select = [weak, index](ui::GestureRecognizer& tap) {
        if (tap.state() != ui::GestureState::ended) return;
        if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) {
            self->didSelectRow(index);
        }
    };
    std::shared_ptr<ui::View> cell;
    if (const auto* link = std::get_if<LinkToWebItem>(&row.type)) {
        auto linkCell = std::make_shared<LinkSettingCell>();
        linkCell->titleLabel()->setText(link->title);
        cell = linkCell;
    } else if (const auto* list = std::get_if<SettingsItem>(&row.type)) {
        auto linkCell = std::make_shared<LinkSettingCell>();
        linkCell->titleLabel()->setText(list->title);
        cell = linkCell;
    } else if (const auto* toggle = std::get_if<SwitchItem>(&row.type)) {
        auto switchCell = std::make_shared<SwitchSettingCell>();
        switchCell->titleLabel()->setText(toggle->title);
        switchCell->switchButton()->setOn(toggle->isSwitchOn);
        switchCell->completion = toggle->completion;
        // The relay lives as long as the cell that holds it weakly: keep it with the cell.
        auto relay = std::make_shared<SettingsSwitchRelay>(weak);
        switchCell->delegate = relay;
        // The cell holds its delegate weakly, so relayKeeper_ keeps the relay alive until the next
        // rebuild.
        relayKeeper_.push_back(relay);
        cell = switchCell;
    } else if (const auto* copy = std::get_if<CopybleItem>(&row.type)) {
        auto contactCell = std::make_shared<ContactUsCell>(services_.pasteboard);
        contactCell->titleLabel()->setAttributedText(copy->text);
        // The label shows the attributed text, while its replaced text is the bare copy string,
        // such as the address without the "Support: " prefix.
        contactCell->titleLabel()->setReplacedText(copy->copybleText);
        cell = contactCell;
    } else if (const auto* action = std::get_if<ActionItem>(&row.type)) {
        auto clickCell = std::make_shared<ClickSettingCell>();
        clickCell->button()->setTitle(action->title, ui::ControlState::normal);
        clickCell->completion = action->completion;
        cell = clickCell;
    }
    cell->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Only link and nested-list rows get a row tap. Switch and action rows handle their own
    // touches, and copy rows are left to the copyable label.
    if (std::holds_alternative<LinkToWebItem>(row.type) ||
        std::holds_alternative<SettingsItem>(row.type)) {
        cell->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(select));
    }
    auto line = settingsRowSeparator();
    cell->addSubview(line);
    // Each row is rowHeight tall, with a half-point separator along its bottom that starts 24
    // points in from the leading edge and runs to the trailing edge.
    ui::LayoutConstraint::activate({
        cell->heightAnchor().constraintEqualToConstant(rowHeight),
        line->leadingAnchor().constraintEqualTo(cell->leadingAnchor(), 24),
        line->trailingAnchor().constraintEqualTo(cell->trailingAnchor()),
        line->bottomAnchor().constraintEqualTo(cell->bottomAnchor()),
        line->heightAnchor().constraintEqualToConstant(0.5),
    });
    return cell;
}

void SettingsViewController::applySnapshot(bool /*animated*/) {
    // Rows are fetched again on every call, even before the view is loaded, and each row comes
    // with a new identifier.
    rows_ = services_.generator ? services_.generator->items() : std::vector<SettingsRow>{};
    if (!listView_) return;
    // Old cells are removed from both the stack's arrangement and the view tree before new ones
    // are made.
    for (const auto& cell : cells_) {
        listView_->removeArrangedSubview(cell.get());
        cell->removeFromSuperview();
    }
    cells_.clear();
    // These relays belonged to the removed cells, so they are dropped along with them.
    relayKeeper_.clear();
    for (size_t index = 0; index < rows_.size(); ++index) {
        cells_.push_back(makeCell(index, rows_[index]));
        listView_->addArrangedSubview(cells_.back());
    }
}

void SettingsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    const std::string title = ui::localized("settingsTitle");
    showTabTitle(*this, title);
    // The title is set on the navigation item and, when there is a tab bar, on the tab bar
    // controller's item; the view event is logged on every appearance.
    if (auto* navigation = navigationController()) navigation->navigationItem().title = title;
    if (auto* tabBar = tabBarController()) tabBar->navigationItem().title = title;
    logEvent(PeAnalytics::Event::settings_viewed);
}

void SettingsViewController::didSelectRow(size_t index) {
    // Ignores an index that is outside the current rows.
    if (index >= rows_.size()) return;
    // Works on a copy, so the row stays valid even if rows_ is replaced during the calls below.
    const SettingsRow row = rows_[index];
    if (const auto* link = std::get_if<LinkToWebItem>(&row.type)) {
        // The event is logged before the page opens; a link without an event opens without
        // logging.
        if (link->event) logEvent(*link->event);
        if (services_.openWeb) services_.openWeb(*this, link->url);
    } else if (const auto* list = std::get_if<SettingsItem>(&row.type)) {
        auto* navigation = navigationController();
        // Without a navigation controller, the tap does nothing.
        if (!navigation) return;
        // The pushed screen shares every service with this one except the generator.
        auto services = services_;
        services.generator = list->generator;
        auto next = ViewController::create<SettingsViewController>(services);
        next->setTitle(list->title);
        next->navigationItem().title = list->title;
        navigation->pushViewController(next, true);
    }
}

void SettingsViewController::switchDidChange(bool /*isOn*/) {
    // The new state is not used here; the rebuild reads it back through the generator, after the
    // switch's completion has stored it.
    applySnapshot(true);
}

void SettingsViewController::tapPowered() {
    // Nothing opens if there is no opener or the partner site is empty, and the result of the open
    // call is ignored.
    if (services_.addressOpener && !services_.partnerSite.empty()) {
        (void)services_.addressOpener->open(services_.partnerSite);
    }
}

}  // namespace korvane
