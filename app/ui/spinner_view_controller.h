#pragma once
// The busy overlay of screens.
// - SpinnerViewController: a black veil at 0.7 with a large white activity indicator turning in
//   its middle; added as a child whose view fills its parent's.
// - Spinnerable: a screen that can carry that overlay (BaseViewController, the main tab bar).
//   showSpinner() makes a new SpinnerViewController, keeps it in `spinner()`, adds it as a child
//   and pins its view to the screen's root view (an overlay still shown goes first: there is
//   never more than one); hideSpinner() takes the kept one out of the
//   screen (child and view) and then runs the completion. Both run on the main queue, hold the
//   screen weakly (a screen gone meanwhile is left alone), and may be called from any thread.
//   After hiding, `spinner()` still names the old controller.
// - BaseViewController: the screen base with analytics and the overlay.
// Main loop only, apart from the two calls above.
//
//   showSpinner();
//   model->reload(platform::bindWeak(this, &List::reloaded));   // reloaded() hides it

#include <functional>
#include <memory>

#include "app/core/analytics_view_controller.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class ActivityIndicatorView;
}

namespace korvane {

class SpinnerViewController : public platform::ui::ViewController {
  public:
    SpinnerViewController();
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& spinner() const { return spinner_; }

  protected:
    void loadView() override;

  private:
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
};

class Spinnerable {
  public:
    virtual ~Spinnerable() = default;

    const std::shared_ptr<SpinnerViewController>& spinner() const { return spinner_; }
    void showSpinner();
    void hideSpinner(std::function<void()> completion = {});

  protected:
    // The screen that carries the overlay (the object itself).
    virtual platform::ui::ViewController& spinnerHost() = 0;

  private:
    std::shared_ptr<SpinnerViewController> spinner_;
};

class BaseViewController : public platform::ui::ViewController,
                           public AnalyticsViewController,
                           public Spinnerable {
  protected:
    platform::ui::ViewController& spinnerHost() override { return *this; }
};

}  // namespace korvane
