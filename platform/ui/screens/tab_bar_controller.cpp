/*
 * Implements the bottom tab bar, a row of equal-width buttons, and the controller that switches
 * between its screens. Before the view loads, the controller only records the screens and the
 * selected index. `viewDidLoad` replays `setViewControllers`, which adopts the screens as children
 * and builds the tabs. A tap goes from the bar's `onTap` to `tapTab`, then through the delegate to
 * `setSelectedIndex`, and `showSelected` swaps the visible view with appearance calls.
 */
#include "platform/ui/screens/tab_bar_controller.h"

#include "platform/base/bind_weak.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"

namespace platform::ui {

// --- TabBar ------------------------------------------------------------------------------------

TabBar::TabBar() {
    setBackgroundColor(Color::black());
}

// Each button's action captures its own index and a copy of `onTap`. `refresh` then sets images,
// titles and colours for the current selection.
void TabBar::setItems(const std::vector<TabBarItem>& items, std::function<void(size_t)> onTap) {
    for (const auto& button : buttons_) button->removeFromSuperview();
    buttons_.clear();
    items_ = items;
    for (size_t index = 0; index < items_.size(); ++index) {
        auto button = std::make_shared<Button>();
        button->titleLabel()->setFont(Font::system(10, FontWeight::medium));
        button->addAction(ControlEvent::touchUpInside, [onTap, index] {
            if (onTap) onTap(index);
        });
        addSubview(button);
        buttons_.push_back(button);
    }
    refresh();
    setNeedsLayout();
}

void TabBar::setSelectedIndex(size_t index) {
    selected_ = index;
    refresh();
}

void TabBar::setColors(Color tint, Color unselectedTint) {
    tint_ = tint;
    unselected_ = unselectedTint;
    refresh();
}

void TabBar::refresh() {
    for (size_t index = 0; index < buttons_.size(); ++index) {
        // `items_` and `buttons_` always have the same length, because `setItems` builds them
        // together.
        const TabBarItem& item = items_[index];
        bool selected = index == selected_;
        Color color = selected ? tint_ : unselected_;
        // A selected tab uses its selected image when it has one. Either image is tinted in the
        // state's colour; without an image the button's image is cleared.
        auto image = selected && item.selectedImage ? item.selectedImage : item.image;
        auto& button = buttons_[index];
        button->setImage(image ? std::optional(image->withTintColor(color)) : std::nullopt,
                         ControlState::normal);
        button->setTitle(item.title, ControlState::normal);
        button->setTitleColor(color, ControlState::normal);
        button->setSelected(selected);
    }
    setNeedsLayout();
}

void TabBar::layoutSubviews() {
    if (buttons_.empty()) return;
    // Example: 375 points and 5 tabs give 75-point cells.
    double width = bounds().width() / buttons_.size();
    for (size_t index = 0; index < buttons_.size(); ++index) {
        auto& button = buttons_[index];
        // Cells are `height` tall from the top; the bar's bounds also reach below the safe area,
        // and that strip stays empty.
        Rect cell{index * width, 0, width, height};
        button->setFrame(cell);
        // Icon above the title, both centred in the cell.
        auto image = button->currentImage();
        Size imageSize = image ? image->size() : Size{};
        Size titleSize = button->titleLabel()->intrinsicContentSize();
        // Icon and title, 2 points apart, form one block centred vertically. Example: a 25-point
        // icon and a 12-point title total 39, so the block starts at y 5 and the title at y 32.
        double total = imageSize.height + (titleSize.height > 0 ? 2 + titleSize.height : 0);
        double top = (height - total) / 2;
        button->imageView()->setFrame(
            {(width - imageSize.width) / 2, top, imageSize.width, imageSize.height});
        button->titleLabel()->setFrame({0, top + imageSize.height + 2, width, titleSize.height});
    }
}

// --- TabBarController --------------------------------------------------------------------------

TabBarController::TabBarController() : bar_(std::make_shared<TabBar>()) {}

// The bar's top sits 49 points above the safe area's bottom and its bottom reaches the view's
// bottom.
void TabBarController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewPtr& root = view();
    root->addSubview(bar_);
    bar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        bar_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        bar_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        bar_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        bar_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                            -TabBar::height),
    });
    bar_->setColors(tint_, unselected_);
    // Replays the stored list; none of those screens is a child yet, so only the adopting half of
    // the method acts.
    setViewControllers(controllers_);
}

// Only current children are detached; `previous` is read first so `showSelected` can send its
// disappearance.
void TabBarController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers) {
    auto previous = selectedViewController();
    for (const auto& old : controllers_) {
        if (old->parent() != this) continue;
        old->willMove(nullptr);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        old->removeFromParent();
    }
    controllers_ = std::move(controllers);
    // A selection past the new end falls back to the first tab.
    if (selected_ >= controllers_.size()) selected_ = 0;
    if (!isViewLoaded()) return;
    std::vector<TabBarItem> items;
    for (const auto& controller : controllers_) {
        addChild(controller);
        controller->didMove(this);
        items.push_back(controller->tabBarItem());
    }
    bar_->setItems(items, bindWeak(this, &TabBarController::tapTab));
    bar_->setSelectedIndex(selected_);
    showSelected(previous);
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    return selected_ < controllers_.size() ? controllers_[selected_] : nullptr;
}

// Out-of-range indexes and the current index are ignored; before the view loads only the index is
// stored.
void TabBarController::setSelectedIndex(size_t index) {
    if (index >= controllers_.size() || index == selected_) return;
    auto previous = selectedViewController();
    selected_ = index;
    if (!isViewLoaded()) return;
    bar_->setSelectedIndex(index);
    showSelected(previous);
}

// The old view leaves before the new one comes, with non-animated appearance calls only while the
// controller is visible. A view already in place is left untouched.
void TabBarController::showSelected(const std::shared_ptr<ViewController>& previous) {
    auto current = selectedViewController();
    bool visible = isVisible();
    if (previous && previous != current && previous->isViewLoaded()) {
        if (visible) previous->beginAppearanceTransition(false, false);
        previous->view()->removeFromSuperview();
        if (visible) previous->endAppearanceTransition();
    }
    if (!current) return;
    const ViewPtr& content = current->view();
    if (content->superview() != view().get()) {
        if (visible) current->beginAppearanceTransition(true, false);
        view()->insertSubviewBelow(content, bar_.get());
        content->setTranslatesAutoresizingMaskIntoConstraints(false);
        pinEdgesToSuperview(*content);
        EdgeInsets insets = content->additionalSafeAreaInsets();
        // 49 points on top of the root's safe area end the content's safe area at the bar's top
        // edge.
        insets.bottom = TabBar::height;
        content->setAdditionalSafeAreaInsets(insets);
        if (visible) current->endAppearanceTransition();
    }
}

// Both colours go to the bar together, and its `refresh` recolours every tab.
void TabBarController::setTintColor(Color color) {
    tint_ = color;
    bar_->setColors(tint_, unselected_);
}

void TabBarController::setUnselectedItemTintColor(Color color) {
    unselected_ = color;
    bar_->setColors(tint_, unselected_);
}

void TabBarController::setBarBackgroundColor(std::optional<Color> color) {
    bar_->setBackgroundColor(color);
}

void TabBarController::tapTab(size_t index) {
    if (index >= controllers_.size()) return;
    auto& target = *controllers_[index];
    // A veto from `shouldSelect` stops the change. `didSelect` runs even for the tab already
    // selected, where `setSelectedIndex` does nothing.
    if (delegate.shouldSelect && !delegate.shouldSelect(*this, target)) return;
    setSelectedIndex(index);
    if (delegate.didSelect) delegate.didSelect(*this, target);
}

}  // namespace platform::ui
