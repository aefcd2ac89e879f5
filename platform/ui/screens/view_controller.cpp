/*
 * Implements the screen controller: a lazily loaded root view, a tree of child controllers,
 * appearance callbacks passed down to the children whose views are on screen, and modal
 * presentation. A presentation is always recorded on the root-most ancestor, the host, so a
 * container and its children share one presented controller and one presenter. Appearance changes
 * come in pairs. beginAppearanceTransition stores the open direction in appearing_ and runs the
 * will-callback. endAppearanceTransition clears it, updates visible_ and runs the did-callback.
 * transitioning_ stays set from the start of a present or dismiss until its finish step runs.
 */
#include "platform/ui/screens/view_controller.h"

#include <algorithm>

#include "platform/ui/animation/view_animation.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

// Length in seconds of every animated present and dismiss, whether it slides or fades.
constexpr double kTransitionDuration = 0.3;

// The default root view: reports its layout passes to its controller.
class ControllerRootView final : public View {
  public:
    // owner_ is not owning. The controller clears it through detach() because the root view is
    // shared and may outlive it.
    explicit ControllerRootView(ViewController* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

  protected:
    // Wraps the base layout pass in the controller's will and did callbacks. After detach() it
    // only lays out.
    void layoutSubviews() override {
        if (owner_) owner_->viewWillLayoutSubviews();
        View::layoutSubviews();
        if (owner_) owner_->viewDidLayoutSubviews();
    }

  private:
    ViewController* owner_;
};

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // Detaches first, so any later layout pass of a surviving root view never calls into this
    // destroyed controller.
    if (auto* root = dynamic_cast<ControllerRootView*>(view_.get())) root->detach();
    if (view_) view_->setOwningResponder(nullptr);
}

// Loads only when no view exists yet. If a loadView override leaves view_ empty, the default root
// view is used, so viewDidLoad always finds a view.
const ViewPtr& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<ControllerRootView>(this));
        viewDidLoad();
    }
    return view_;
}

// The 390 by 844 frame is only a starting size; a container or scene pins the view and resizes it.
void ViewController::loadView() {
    setView(std::make_shared<ControllerRootView>(this));
    view_->setFrame({0, 0, 390, 844});
}

void ViewController::setView(ViewPtr view) {
    view_ = std::move(view);
    if (view_) view_->setOwningResponder(this);
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
}

// Events climb the view tree from the root view's superview, not the parent controller chain.
Responder* ViewController::nextResponder() const {
    return view_ ? view_->superview() : nullptr;
}

// --- Children -------------------------------------------------------------------------------

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // Ignores null, self and an existing child, so a repeat call sends no second willMove.
    if (!child || child.get() == this || child->parent_ == this) return;
    // A controller with another parent leaves it first, and that old parent's removal sends
    // didMove(nullptr).
    if (child->parent_) child->removeFromParent();
    child->willMove(this);
    child->parent_ = this;
    children_.push_back(child);
}

void ViewController::removeFromParent() {
    ViewController* parent = parent_;
    if (!parent) return;
    // The strong reference keeps this alive through the erase below, which may drop the last owner
    // held by the parent's list.
    auto self = shared_from_this();
    parent_ = nullptr;
    std::erase(parent->children_, self);
    didMove(nullptr);
}

void ViewController::willMove(ViewController* /*parent*/) {}
void ViewController::didMove(ViewController* /*parent*/) {}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller never finds itself.
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* navigation = dynamic_cast<NavigationController*>(c)) return navigation;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* tabs = dynamic_cast<TabBarController*>(c)) return tabs;
    }
    return nullptr;
}

// --- Appearance -----------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Nothing happens when already in the requested state with no transition open. A begin during
    // an open transition replaces its direction.
    if (appearing == visible_ && !appearing_) return;
    appearing_ = appearing;
    // Loading here guarantees view_ exists for the descendant test below.
    loadViewIfNeeded();
    if (appearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // Only the children on screen with this one: a tab that is not selected, or a screen
    // under the top of a navigation stack, neither appears nor disappears with it.
    for (const auto& child : std::vector(children_)) {
        // A child whose view is not loaded is skipped without loading it.
        if (child->isViewLoaded() && child->view()->isDescendantOf(view_.get())) {
            child->beginAppearanceTransition(appearing, animated);
        }
    }
    // Screens title themselves as they are about to appear: the navigation bar they show under
    // reads the top screen's item once they all have.
    if (appearing) {
        auto* navigation = dynamic_cast<NavigationController*>(this);
        if (!navigation) navigation = navigationController();
        if (navigation) navigation->updateNavigationBar();
    }
}

void ViewController::endAppearanceTransition() {
    // An end with no open begin does nothing. This is why the loop below can send it to every
    // child.
    if (!appearing_) return;
    bool appearing = *appearing_;
    appearing_.reset();
    // visible_ is set before the did-callbacks, so they see the new state. They always receive
    // false for animated.
    visible_ = appearing;
    if (appearing) {
        viewDidAppear(false);
    } else {
        viewDidDisappear(false);
    }
    for (const auto& child : std::vector(children_)) child->endAppearanceTransition();
}

// --- Presentation ---------------------------------------------------------------------------

ViewController* ViewController::presentationHost() {
    // Follows parent_ up to the root, for example tab, then navigation, then tab bar controller,
    // and the host is the tab bar controller.
    ViewController* host = this;
    while (host->parent_) host = host->parent_;
    return host;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // const_cast only reaches the non-const walk; nothing is written.
    ViewController* host = const_cast<ViewController*>(this)->presentationHost();
    return host->presented_;
}

ViewController* ViewController::presentingViewController() const {
    ViewController* host = const_cast<ViewController*>(this)->presentationHost();
    return host->presenting_;
}

bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             Completion completion) {
    ViewController* host = presentationHost();
    // Refuses when the host already presents, or when the controller is already presented or is
    // someone's child.
    if (!controller || host->presented_ || controller->presenting_ || controller->parent_) {
        return false;
    }
    // A host whose view is not loaded has no window and is refused without being loaded.
    Window* window = host->isViewLoaded() ? host->view_->window() : nullptr;
    if (!window) return false;

    // Links both sides before the controller's view loads, so viewDidLoad already sees its
    // presenter.
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->transitioning_ = true;
    // The shown view goes straight into the window above everything and is laid out before the
    // animation starts, so it slides or fades at its final size.
    ViewPtr shown = controller->view();
    window->addSubview(shown);
    shown->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinEdgesToSuperview(*shown);
    window->layoutIfNeeded();

    bool fullScreen = controller->presentationStyle_ == ModalPresentationStyle::fullScreen;
    // The covered screen's will-disappear first, as in navigation.
    if (fullScreen) host->beginAppearanceTransition(false, animated);
    // The shown controller's begin follows the host's, so the host's will-disappear runs first.
    controller->beginAppearanceTransition(true, animated);

    // Weak references let either controller be destroyed mid-animation; finish then skips it.
    auto weakHost = host->weak_from_this();
    auto weakShown = controller->weak_from_this();
    // No touch begins on either screen while the screen comes in: it goes to neither
    // half-way. A screen shown above them is not moved and keeps its touches.
    auto block = animated ? std::make_shared<IgnoringInteraction>(
                                *window, std::vector<ViewPtr>{host->view_, shown})
                          : nullptr;
    // Ends the presented screen's appearance before the presenter's. For fullScreen, the
    // presenter's view is hidden only now, after the covering view is in place.
    auto finish = [weakHost, weakShown, fullScreen, block,
                   completion = std::move(completion)](bool /*finished*/) {
        if (block) block->end();
        auto presented = weakShown.lock();
        auto presenter = weakHost.lock();
        if (presented) {
            presented->transitioning_ = false;
            presented->endAppearanceTransition();
        }
        if (presenter && fullScreen) {
            if (presenter->view_) presenter->view_->setHidden(true);
            presenter->endAppearanceTransition();
        }
        if (completion) completion();
    };

    // Unanimated, finish and the completion run before present returns.
    if (!animated) {
        finish(true);
        return true;
    }
    if (controller->transitionStyle_ == ModalTransitionStyle::crossDissolve) {
        // The starting alpha or offset is applied outside animation, so only the move to the final
        // value is animated.
        performWithoutAnimation([&] { shown->setAlpha(0); });
        animate(
            {.duration = kTransitionDuration}, [&] { shown->setAlpha(1); }, finish);
    } else {
        // Starts one window height down, just below the bottom edge. In an 844-point window it
        // starts at y + 844 and eases up to 0.
        double height = window->bounds().height();
        performWithoutAnimation(
            [&] { shown->setTransform(AffineTransform::translation(0, height)); });
        animate(
            {.duration = kTransitionDuration, .curve = TimingCurve::easeOut()},
            [&] { shown->setTransform(AffineTransform::identity()); }, finish);
    }
    return true;
}

// Works from either side. If the host presents, it dismisses its presented controller. If the host
// was itself presented, for example when called from a child of a modal, its presenter dismisses
// it.
void ViewController::dismiss(bool animated, Completion completion) {
    ViewController* host = presentationHost();
    if (host->presented_) {
        host->dismissPresented(animated, std::move(completion));
    } else if (host->presenting_) {
        host->presenting_->dismissPresented(animated, std::move(completion));
    }
}

void ViewController::dismissPresented(bool animated, Completion completion) {
    // This local copy keeps the presented controller alive through finish after presented_ is
    // reset.
    auto presented = presented_;
    if (!presented) return;
    // Whatever the presented controller presents goes first, at once.
    if (presented->presented_) presented->dismissPresented(false, {});

    bool fullScreen = presented->presentationStyle_ == ModalPresentationStyle::fullScreen;
    // For fullScreen, the presenter's view is unhidden before its will-appear, so it is visible
    // under the leaving screen.
    presented->transitioning_ = true;
    presented->beginAppearanceTransition(false, animated);
    if (fullScreen) {
        if (view_) view_->setHidden(false);
        beginAppearanceTransition(true, animated);
    }
    ViewPtr shown = presented->view();
    auto weakHost = weak_from_this();
    // The screen going away fades at once in its model (hit-testing passes it by): no touch
    // begins on it or the screen below until it is gone, so none reaches the screen below
    // half-way.
    Window* window = shown->window();
    // Without a window there is nothing to block, and none is made.
    auto block = animated && window ? std::make_shared<IgnoringInteraction>(
                                          *window, std::vector<ViewPtr>{view_, shown})
                                    : nullptr;
    // The presented controller is held strongly until the view is removed; the host is held
    // weakly.
    auto finish = [weakHost, presented, shown, fullScreen, block,
                   completion = std::move(completion)](bool /*finished*/) {
        if (block) block->end();
        // Restores alpha and transform after removal, so the view is unaltered if it is shown
        // again.
        shown->removeFromSuperview();
        performWithoutAnimation([&] {
            shown->setAlpha(1);
            shown->setTransform(AffineTransform::identity());
        });
        presented->transitioning_ = false;
        presented->endAppearanceTransition();
        presented->presenting_ = nullptr;
        if (auto host = weakHost.lock()) {
            // Resets presented_ only if it still refers to this controller.
            if (host->presented_ == presented) host->presented_.reset();
            if (fullScreen) host->endAppearanceTransition();
        }
        if (completion) completion();
    };
    if (!animated) {
        finish(true);
        return;
    }
    if (presented->transitionStyle_ == ModalTransitionStyle::crossDissolve) {
        animate(
            {.duration = kTransitionDuration}, [&] { shown->setAlpha(0); }, finish);
    } else {
        // Slides down by the shown view's own height with an ease-in, the reverse of the ease-out
        // entry.
        double height = shown->bounds().height();
        animate(
            {.duration = kTransitionDuration, .curve = TimingCurve::easeIn()},
            [&] { shown->setTransform(AffineTransform::translation(0, height)); }, finish);
    }
}

}  // namespace platform::ui
