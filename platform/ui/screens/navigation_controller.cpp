/*
 * Implements the navigation bar and the stack controller that drives it. Every stack change (push,
 * pop, pop-to, replace) first edits `stack_` and child membership, then calls the private `show`,
 * which embeds the incoming screen under the bar, rebuilds the bar from the new top's navigation
 * item, brackets the change with appearance calls and, when animated, slides both screens. Its
 * finish step removes the leaving view and drops that controller as a child only if it is no
 * longer on the stack. Screens given before the view loads are adopted in `viewDidLoad`.
 * `barHidden_` decides the top safe-area inset of every loaded screen.
 */
#include "platform/ui/screens/navigation_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/base/bind_weak.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {
// Seconds for a push or pop slide.
constexpr double kPushDuration = 0.3;
// Seconds for the bar's fade when it is shown or hidden.
constexpr double kBarAnimationDuration = 0.2;
// Gap from the bar's edges to the items and between items and title; also the touch slack
// `hitTest` adds on each side of an item.
constexpr double kItemInset = 8;
}  // namespace

// --- NavigationBar ------------------------------------------------------------------------------

NavigationBar::NavigationBar() : titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::system(17, FontWeight::semibold));
    titleLabel_->setTextAlignment(TextAlignment::center);
    addSubview(titleLabel_);
}

// Buttons already built keep the colours `makeItemView` gave them; the new tint reaches their
// titles and images only when `show` rebuilds them.
void NavigationBar::setAppearance(NavigationBarAppearance appearance) {
    appearance_ = std::move(appearance);
    setBackgroundColor(appearance_.barTintColor);
    titleLabel_->setTextColor(appearance_.titleColor);
    setTintColor(appearance_.tintColor);
    setNeedsLayout();
}

// A custom view is used as given, with no tint or action attached. Otherwise a button is built
// whose image and title take the tint colour, at half alpha while highlighted.
ViewPtr NavigationBar::makeItemView(const BarButtonItem& item) {
    if (item.customView) return item.customView;
    auto button = std::make_shared<Button>();
    if (item.image)
        button->setImage(item.image->withTintColor(appearance_.tintColor), ControlState::normal);
    if (item.title) button->setTitle(item.title, ControlState::normal);
    button->setTitleColor(appearance_.tintColor, ControlState::normal);
    button->setTitleColor(appearance_.tintColor.withAlpha(0.5f), ControlState::highlighted);
    button->titleLabel()->setFont(Font::system(17));
    if (item.action) button->addAction(ControlEvent::touchUpInside, item.action);
    return button;
}

void NavigationBar::show(const NavigationItem& item, std::function<void()> onBack) {
    // Each old view is detached from the bar before its slot is emptied, so a rebuilt bar never
    // keeps stale items.
    for (ViewPtr* slot : {&left_, &right_, &titleView_}) {
        if (*slot) (*slot)->removeFromSuperview();
        slot->reset();
    }
    // An explicit left item wins; a back button appears only when a back action exists and the
    // item does not hide it.
    if (item.leftBarButtonItem) {
        left_ = makeItemView(*item.leftBarButtonItem);
    } else if (onBack && !item.hidesBackButton) {
        BarButtonItem back;
        if (appearance_.backImage) {
            back.image = appearance_.backImage;
        } else {
            // Text fallback used when the appearance has no back image.
            back.title = "Back";
        }
        back.action = std::move(onBack);
        left_ = makeItemView(back);
    }
    if (item.rightBarButtonItem) right_ = makeItemView(*item.rightBarButtonItem);
    titleView_ = item.titleView;
    titleLabel_->setText(item.title);
    // The label and a title view never show together; the label still gets the text.
    titleLabel_->setHidden(titleView_ != nullptr);
    for (const ViewPtr& view : {left_, right_, titleView_}) {
        if (view) addSubview(view);
    }
    setNeedsLayout();
}

// Returns the default hit when it is nothing or already a control. Otherwise, inside the bottom
// item row only, each item's span is its frame plus `kItemInset`, stretched to the bar edge on its
// outer side and then grown evenly to `minimumTouchWidth`. Example: a left item at x 8–20 spans
// 0–28; 16 points are missing, so it becomes −8–36 and a touch at x 30 reaches it. When both spans
// hold the point, the item whose centre is nearer takes the touch.
ViewPtr NavigationBar::hitTest(Point point, const TouchEvent* event) {
    ViewPtr hit = View::hitTest(point, event);
    if (!hit || dynamic_cast<Control*>(hit.get())) return hit;
    // Not on a control: the nearest bar button whose touch area holds the point takes it.
    Rect row{0, bounds().height() - height, bounds().width(), height};
    if (!row.contains(point)) return hit;
    ViewPtr best;
    double bestDistance = 0;
    for (const ViewPtr& item : {left_, right_}) {
        auto* control = dynamic_cast<Control*>(item.get());
        // Custom views that are not controls, hidden or disabled items, and items no longer on the
        // bar never take the touch.
        if (!control || item->isHidden() || !item->isUserInteractionEnabled() ||
            item->superview() != this)
            continue;
        Rect frame = item->frame();
        double minX = frame.minX() - kItemInset;
        double maxX = frame.maxX() + kItemInset;
        if (item == left_) minX = row.minX();
        if (item == right_) maxX = row.maxX();
        double missing = minimumTouchWidth - (maxX - minX);
        if (missing > 0) {
            minX -= missing / 2;
            maxX += missing / 2;
        }
        if (point.x < minX || point.x > maxX) continue;
        double distance = std::abs(point.x - frame.midX());
        if (!best || distance < bestDistance) {
            best = item;
            bestDistance = distance;
        }
    }
    return best ? best : hit;
}

// Items keep their fitted width, at most half the row; a fitted height of zero becomes the bar
// height, and both are centred on the row's middle. Each placed item moves its edge inward by its
// width plus `kItemInset`.
void NavigationBar::layoutSubviews() {
    // The bar's items sit in its lowest `height` points; above them is the status bar's room.
    Rect row{0, bounds().height() - height, bounds().width(), height};
    double leftEdge = row.minX() + kItemInset;
    double rightEdge = row.maxX() - kItemInset;
    if (left_) {
        Size size = left_->sizeThatFits({row.width() / 2, height});
        size.width = std::min(size.width, row.width() / 2);
        size.height = std::min(size.height > 0 ? size.height : height, height);
        left_->setFrame({leftEdge, row.midY() - size.height / 2, size.width, size.height});
        leftEdge += size.width + kItemInset;
    }
    if (right_) {
        Size size = right_->sizeThatFits({row.width() / 2, height});
        size.width = std::min(size.width, row.width() / 2);
        size.height = std::min(size.height > 0 ? size.height : height, height);
        right_->setFrame(
            {rightEdge - size.width, row.midY() - size.height / 2, size.width, size.height});
        rightEdge -= size.width + kItemInset;
    }
    // The title stays centred on the bar while it fits between the items.
    double half = std::max(0.0, std::min(row.midX() - leftEdge, rightEdge - row.midX()));
    if (titleView_) {
        Size size = titleView_->sizeThatFits({2 * half, height});
        size.width = std::min(size.width, 2 * half);
        size.height = std::min(size.height > 0 ? size.height : height, height);
        titleView_->setFrame(
            {row.midX() - size.width / 2, row.midY() - size.height / 2, size.width, size.height});
    }
    // The label is framed even while a title view hides it, so it is ready when the next item has
    // none.
    titleLabel_->setFrame({row.midX() - half, row.minY(), 2 * half, height});
}

// --- NavigationController ----------------------------------------------------------------------

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : bar_(std::make_shared<NavigationBar>()) {
    // A null root leaves the stack empty.
    if (root) stack_.push_back(std::move(root));
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (auto presented = presentedViewController()) return presented;
    return top;
}

// The bar runs from the view's top to 44 points below the safe area's top, so it also fills the
// status bar's room.
void NavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewPtr& root = view();
    root->addSubview(bar_);
    bar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        bar_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        bar_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        bar_->topAnchor().constraintEqualTo(root->topAnchor()),
        bar_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor(),
                                               NavigationBar::height),
    });
    // The first screens were given before the view existed.
    auto initial = stack_;
    for (const auto& controller : initial) {
        if (controller->parent() != this) addChild(controller);
    }
    // Only the top screen's view is embedded; the others load their views when they come back on
    // top.
    if (auto top = topViewController()) {
        embed(top);
        top->didMove(this);
    }
    for (const auto& controller : initial) {
        if (controller != topViewController()) controller->didMove(this);
    }
    updateNavigationBar();
}

// Replaces only the top edge of the additional safe-area insets and keeps the others. The root's
// safe area already ends below the status bar, so 44 more places the content's safe area under the
// bar.
void NavigationController::applyBarInsets(const std::shared_ptr<ViewController>& controller) {
    EdgeInsets insets = controller->view()->additionalSafeAreaInsets();
    insets.top = barHidden_ ? 0 : NavigationBar::height;
    controller->view()->setAdditionalSafeAreaInsets(insets);
}

void NavigationController::embed(const std::shared_ptr<ViewController>& controller) {
    const ViewPtr& root = view();
    const ViewPtr& content = controller->view();
    // Below the bar, so the bar draws over the sliding screens.
    root->insertSubviewBelow(content, bar_.get());
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinEdgesToSuperview(*content);
    applyBarInsets(controller);
    // The screen arrives laid out at its size: its first layout must not wait for a layout pass
    // inside an animation block (a bar hidden in its will-appear), which would grow every view
    // of it from an empty frame while it slides in.
    performWithoutAnimation([&] { content->layoutIfNeeded(); });
}

// With an empty stack the bar is cleared. The back action, bound through `bindWeak` to an animated
// pop without completion, exists only when a screen lies below the top.
void NavigationController::updateNavigationBar() {
    auto top = topViewController();
    if (!top) {
        bar_->show({}, {});
        return;
    }
    std::function<void()> onBack;
    if (stack_.size() > 1) {
        onBack = bindWeak(this, &NavigationController::popViewController, true, Completion{});
    }
    bar_->show(top->navigationItem(), std::move(onBack));
}

void NavigationController::show(const std::shared_ptr<ViewController>& incoming,
                                const std::shared_ptr<ViewController>& outgoing, bool forward,
                                bool animated, Completion completion) {
    // A screen that left the stack stays a child until its transition ends, so that it still
    // finds its navigation controller while it hears will- and did-disappear.
    auto release = [weakSelf = weak_from_this()](const std::shared_ptr<ViewController>& out) {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        if (!self || out->parent() != self.get()) return;
        if (std::find(self->stack_.begin(), self->stack_.end(), out) == self->stack_.end())
            out->removeFromParent();
    };
    // Without a view there is nothing to slide: the leaving screen is released at once, and
    // `viewDidLoad` later sends didMove to the screens that remain.
    if (!isViewLoaded()) {
        if (outgoing) release(outgoing);
        if (completion) completion();
        return;
    }
    if (incoming) embed(incoming);
    updateNavigationBar();
    // Read once, so every begin call made here is matched by an end call in `finish`, even if
    // visibility changes mid-slide.
    bool visible = isVisible();
    // The screen that leaves hears will-disappear before the one that comes hears will-appear,
    // so state both touch (the bar hidden by one screen and shown by another) ends as the
    // incoming screen sets it.
    if (visible) {
        if (outgoing) outgoing->beginAppearanceTransition(false, animated);
        if (incoming) incoming->beginAppearanceTransition(true, animated);
    }
    auto weakOut = std::weak_ptr<ViewController>(outgoing);
    auto weakIn = std::weak_ptr<ViewController>(incoming);
    // No touch begins on the stack (its screens, its bar, and the screens around it, such as a
    // tab bar it sits in) while the screens slide: the one leaving must not take it, nor the
    // one coming before it is in place. A screen presented over them does not move and keeps
    // its touches.
    Window* window = view()->window();
    // Climbs to the topmost parent so that a surrounding container is blocked as well.
    ViewController* outermost = this;
    while (outermost->parent()) outermost = outermost->parent();
    // The block exists only for an animated slide between two screens in a window; `finish` ends
    // it.
    auto block =
        animated && incoming && outgoing && window
            ? std::make_shared<IgnoringInteraction>(*window, std::vector{outermost->view()})
            : nullptr;
    // Clears the leaving view's transform without animation, so it returns untransformed when it
    // is shown again. The incoming screen hears didMove only on forward changes; after a pop it
    // was already a settled child.
    auto finish = [weakIn, weakOut, visible, forward, release, block,
                   completion = std::move(completion)](bool /*finished*/) {
        if (block) block->end();
        if (auto out = weakOut.lock()) {
            out->view()->removeFromSuperview();
            performWithoutAnimation([&] { out->view()->setTransform({}); });
            if (visible) out->endAppearanceTransition();
            release(out);  // tells it didMove(nullptr)
        }
        if (auto in = weakIn.lock()) {
            if (visible) in->endAppearanceTransition();
            if (forward) in->didMove(in->parent());
        }
        if (completion) completion();
    };
    // With no animation, or without one of the two screens, `finish` runs before `show` returns.
    if (!animated || !incoming || !outgoing) {
        finish(true);
        return;
    }
    double width = view()->bounds().width();
    ViewPtr in = incoming->view();
    ViewPtr out = outgoing->view();
    // A pop puts the returning screen under the leaving one, which slides off over it. Example,
    // 375 points wide: on a push the new screen moves from +375 to 0 and the old one to −125; on a
    // pop the returning screen moves from −125 to 0 and the leaving one to +375.
    if (!forward) view()->insertSubviewBelow(in, out.get());
    performWithoutAnimation(
        [&] { in->setTransform(AffineTransform::translation(forward ? width : -width / 3, 0)); });
    animate(
        {.duration = kPushDuration, .curve = TimingCurve::easeOut()},
        [&] {
            in->setTransform(AffineTransform::identity());
            out->setTransform(AffineTransform::translation(forward ? -width / 3 : width, 0));
        },
        finish);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated, Completion completion) {
    // Null and already-stacked controllers are ignored, so one controller never appears twice in
    // the stack.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        return;
    }
    // Read before the push, while it is still the top.
    auto outgoing = topViewController();
    addChild(controller);
    stack_.push_back(controller);
    show(controller, outgoing, true, animated, std::move(completion));
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated,
                                                                        Completion completion) {
    // The root is never popped: this returns null and the completion does not run.
    if (stack_.size() < 2) return nullptr;
    auto outgoing = stack_.back();
    stack_.pop_back();
    outgoing->willMove(nullptr);
    // Holds a strong reference for the rest of the call, in case a synchronous `finish` drops the
    // other owners.
    auto self = shared_from_this();
    // The controller leaves its view and the children when the transition ends.
    show(topViewController(), outgoing, false, animated, std::move(completion));
    return outgoing;
}

// Returns nothing when `controller` is absent or already on top. Example: popping [A, B, C, D] to
// B returns [C, D]; C leaves at once without appearance calls, while D slides out and leaves when
// its transition ends.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto found = std::find(stack_.begin(), stack_.end(), controller);
    if (found == stack_.end() || found + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(found + 1, stack_.end());
    auto outgoing = stack_.back();
    stack_.erase(found + 1, stack_.end());
    for (const auto& gone : popped) {
        gone->willMove(nullptr);
        if (gone == outgoing) continue;  // leaves when its transition ends
        if (gone->isViewLoaded()) gone->view()->removeFromSuperview();
        gone->removeFromParent();
    }
    show(topViewController(), outgoing, false, animated, {});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    // An empty stack pops nothing.
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

// Controllers missing from the new list hear willMove(nullptr) and leave at once, except the
// current top, which leaves after its slide. Every newcomer becomes a child.
void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto outgoing = topViewController();
    for (const auto& old : stack_) {
        if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
        old->willMove(nullptr);
        if (old == outgoing) continue;  // leaves when its transition ends
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        old->removeFromParent();
    }
    stack_ = std::move(controllers);
    for (const auto& controller : stack_) {
        if (controller->parent() != this) addChild(controller);
    }
    auto incoming = topViewController();
    // The same top only refreshes the bar, with no slide or appearance calls.
    if (incoming == outgoing) {
        updateNavigationBar();
        return;
    }
    // Always slides forward, even when the new top was below the old one.
    show(incoming, outgoing, true, animated, {});
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // Setting the current state does nothing, so fades do not stack for repeated calls.
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    // Insets change before the fade, so the layout pass inside the animation moves the content
    // along with the bar.
    for (const auto& controller : stack_) {
        if (controller->isViewLoaded()) applyBarInsets(controller);
    }
    if (!animated) {
        performWithoutAnimation([&] {
            bar_->setHidden(hidden);
            // Alpha returns to 1, so a later show starts from a fully drawn bar.
            bar_->setAlpha(1);
        });
        return;
    }
    // Showing unhides the bar at alpha 0 so it can fade in; hiding fades it out and hides it at
    // the end.
    if (!hidden) {
        bar_->setHidden(false);
        performWithoutAnimation([&] { bar_->setAlpha(0); });
    }
    auto weakSelf = std::weak_ptr<ViewController>(weak_from_this());
    animate(
        kBarAnimationDuration,
        [&] {
            bar_->setAlpha(hidden ? 0 : 1);
            view()->layoutIfNeeded();
        },
        [weakSelf, hidden](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
            // A later change (the bar shown by the screen leaving and hidden again by the one
            // coming) replaced this fade: its own end settles the bar, this one must not show
            // it at full strength meanwhile.
            if (!self || self->barHidden_ != hidden) return;
            self->bar_->setHidden(hidden);
            performWithoutAnimation([&] { self->bar_->setAlpha(1); });
        });
}

}  // namespace platform::ui
