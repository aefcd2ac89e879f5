/*
 * Keeps one root controller filling a window and drives its appearance callbacks when it is
 * replaced. The constructor installs the gesture layer on the window.
 */
#include "platform/ui/screens/window_scene.h"

#include "platform/ui/gestures/gesture_dispatcher.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/screens/view_controller.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

WindowScene::WindowScene(std::shared_ptr<Window> window) : window_(std::move(window)) {
    GestureDispatcher::install(*window_);
}

// Takes the root view out of the window without loading a view that never loaded.
WindowScene::~WindowScene() {
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
}

// The old root disappears unanimated before its view is removed. The new root's did-appear comes
// after it is pinned and laid out. Passing null only removes.
void WindowScene::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (root_) {
        root_->beginAppearanceTransition(false, false);
        root_->view()->removeFromSuperview();
        root_->endAppearanceTransition();
    }
    root_ = std::move(controller);
    if (!root_) return;
    const auto& view = root_->view();
    root_->beginAppearanceTransition(true, false);
    window_->addSubview(view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinEdgesToSuperview(*view);
    window_->layoutIfNeeded();
    root_->endAppearanceTransition();
}

}  // namespace platform::ui
