/*
 * Implements the busy overlay: a dimmed controller with a centred spinner, plus the show and hide
 * calls that attach it to the host screen as a child and detach it again. Both calls hop to the
 * main queue and look the screen up again through a weak pointer, so they may be called from any
 * thread. spinner_ is the one slot they share: show replaces what it holds, and hide detaches the
 * overlay but leaves spinner_ set.
 */
#include "app/ui/spinner_view_controller.h"

#include "app/ui/view_helpers.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"

namespace korvane {

using namespace platform::ui;

SpinnerViewController::SpinnerViewController()
    : spinner_(std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::large)) {}

void SpinnerViewController::loadView() {
    auto root = std::make_shared<View>();
    // Black at 70% alpha, so the screen underneath shows dimmed.
    root->setBackgroundColor(platform::Color{0, 0, 0, 0.7f});
    setView(root);
    spinner_->setTranslatesAutoresizingMaskIntoConstraints(false);
    spinner_->setColor(platform::Color::white());
    root->addSubview(spinner_);
    // Starts turning as soon as the view loads; nothing here stops it, because the whole view is
    // removed instead.
    spinner_->startAnimating();
    LayoutConstraint::activate({
        spinner_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        spinner_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
    });
}

void Spinnerable::showSpinner() {
    // Taken on the calling thread; the block checks it again once it runs on the main queue.
    std::weak_ptr<ViewController> weak = spinnerHost().weak_from_this();
    platform::dispatch::main().async([this, weak] {
        auto screen = weak.lock();
        if (!screen) return;
        // A second show replaces the overlay: one left behind would cover the screen for good,
        // as a hide takes away only the last one.
        if (spinner_ && spinner_->parent() == screen.get()) {
            // Child removal runs in this order: willMove(nullptr), then take the view out, then
            // removeFromParent.
            spinner_->willMove(nullptr);
            // The isViewLoaded check avoids loading a view only to remove it.
            if (spinner_->isViewLoaded()) spinner_->view()->removeFromSuperview();
            spinner_->removeFromParent();
        }
        auto overlay = ViewController::create<SpinnerViewController>();
        spinner_ = overlay;
        screen->addChild(overlay);
        const ViewPtr& view = overlay->view();
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        screen->view()->addSubview(view);
        pinEdgesToSuperview(*view);
        // didMove completes the addChild, and runs only once the view is pinned in place.
        overlay->didMove(screen.get());
    });
}

void Spinnerable::hideSpinner(std::function<void()> completion) {
    std::weak_ptr<ViewController> weak = spinnerHost().weak_from_this();
    platform::dispatch::main().async([this, weak, completion = std::move(completion)] {
        auto screen = weak.lock();
        if (!screen) return;
        if (spinner_) {
            spinner_->willMove(nullptr);
            if (spinner_->isViewLoaded()) spinner_->view()->removeFromSuperview();
            spinner_->removeFromParent();
        }
        // Runs even when no overlay was ever shown, as long as the screen still exists.
        if (completion) completion();
    });
}

}  // namespace korvane
