#pragma once
// WindowScene: a window with its root screen. It owns the root controller for the window's
// life, fills the window with its view, gives it its appearance calls and installs the
// gesture layer on the window. Main loop only.
//
//   HeadlessSurface surface;
//   WindowScene scene(surface.sharedWindow());
//   scene.setRootViewController(ViewController::create<DemoViewController>());

#include <memory>

namespace platform::ui {

class ViewController;
class Window;

class WindowScene {
  public:
    explicit WindowScene(std::shared_ptr<Window> window);
    ~WindowScene();

    Window& window() { return *window_; }
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

  private:
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
};

}  // namespace platform::ui
