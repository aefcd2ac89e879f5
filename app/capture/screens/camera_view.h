#pragma once
// The camera screen of avatar capture:
// - CameraPreviewView: the live picture, the preview host of PhotoCapture; it draws the
//   session's latest frame, aspect-filled, about thirty times a second while in a window;
// - CameraView: the camera chrome: the preview, an overlay slot (`customView`), the shot and
//   flip buttons at the bottom and the flash and timer buttons on the right;
// - CameraViewController: owns one PhotoCapture and the CameraControlsModel behind the
//   buttons; hands each photo to its delegate on the main loop. Without a delegate it runs the
//   camera while on screen and stops after one photo; with one, the embedding screen starts
//   and stops the camera.
// Without a usable camera the screen says so over the picture (`noCameraView`), with a button
// back (`onBack`: the embedding screen's way out; without one the screen dismisses itself),
// and the shot button is disabled. A shot that got no picture shows `messageLabel` above the
// shot button until the next shot.
// Make them with their create() (two-phase). Main loop only.

#include <memory>
#include <mutex>
#include <optional>

#include "app/capture/camera_controls_model.h"
#include "app/capture/preview_host.h"
#include "app/core/analytics_view_controller.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"
#include "platform/ui/view/view.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class Button;
class Label;
class StackView;
class VectorAnimationView;
}  // namespace platform::ui

namespace korvane {

class ThemeButton;

class CameraPreviewView : public platform::ui::View, public PreviewHost {
  public:
    CameraPreviewView();
    ~CameraPreviewView() override;

    // PreviewHost (bounds and layers may be read from the session queue).
    platform::Rect bounds() const override;
    void addPreviewLayer(std::shared_ptr<platform::capture::VideoPreviewLayer> layer) override;
    platform::Cancellable observeBounds(std::function<void(platform::Rect)> changed) override;

    void draw(platform::ui::GraphicsContext& context, const platform::Rect& rect) override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

  private:
    struct Shared {
        std::mutex mutex;
        platform::Rect bounds;
        std::vector<std::shared_ptr<platform::capture::VideoPreviewLayer>> layers;
        std::function<void(platform::Rect)> observer;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<platform::dispatch::Timer> refresh_;
};

// What the camera screen shows when there is no camera to use.
class NoCameraView : public platform::ui::View {
  public:
    static std::shared_ptr<NoCameraView> create();
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& descriptionLabel() const {
        return descriptionLabel_;
    }
    const std::shared_ptr<ThemeButton>& backButton() const { return backButton_; }

  private:
    void setup();
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descriptionLabel_;
    std::shared_ptr<ThemeButton> backButton_;
};

class CameraView;

class CameraViewDelegate {
  public:
    virtual ~CameraViewDelegate() = default;
    virtual void tapShot(CameraView& view) = 0;
    virtual void tapFlash(CameraView& view) = 0;
    virtual void tapTimer(CameraView& view) = 0;
    virtual void tapFlip(CameraView& view) = 0;
};

class CameraView : public platform::ui::View {
  public:
    static std::shared_ptr<CameraView> create();

    TimerButtonMode timerMode() const { return timerMode_; }
    void setTimerMode(TimerButtonMode mode) { timerMode_ = mode; }
    platform::capture::FlashMode flashMode() const { return flashMode_; }
    void setFlashMode(platform::capture::FlashMode mode) { flashMode_ = mode; }
    bool showElements() const { return showElements_; }
    void setShowElements(bool show) { showElements_ = show; }
    void setDelegate(CameraViewDelegate* delegate) { delegate_ = delegate; }

    // The overlay over the live picture (the face mask); none empties the slot.
    const platform::ui::ViewPtr& customView() const { return customView_; }
    void setCustomView(platform::ui::ViewPtr view);

    const std::shared_ptr<CameraPreviewView>& previewContainerView() const {
        return previewContainerView_;
    }
    const std::shared_ptr<platform::ui::Button>& shotButton() const { return shotButton_; }
    const std::shared_ptr<ThemeButton>& flashButton() const { return flashButton_; }
    const std::shared_ptr<ThemeButton>& timerButton() const { return timerButton_; }
    const std::shared_ptr<ThemeButton>& flipButton() const { return flipButton_; }
    const platform::ui::ViewPtr& buttonsContainerView() const { return buttonsContainerView_; }
    const std::shared_ptr<NoCameraView>& noCameraView() const { return noCameraView_; }
    const std::shared_ptr<platform::ui::Label>& messageLabel() const { return messageLabel_; }
    // Shows the text above the shot button; none hides it.
    void setMessage(const std::optional<std::string>& message);
    const std::shared_ptr<platform::ui::StackView>& verticalButtonStackView() const {
        return verticalButtonStackView_;
    }

    // Icons from the modes, and both button groups shown or hidden with `showElements`.
    void updateControls();

  private:
    void setupLayout();
    // A button's action: hands the tap to the delegate's `tap` method.
    void tellDelegate(void (CameraViewDelegate::*tap)(CameraView&));

    TimerButtonMode timerMode_ = TimerButtonMode::off;
    platform::capture::FlashMode flashMode_ = platform::capture::FlashMode::off;
    bool showElements_ = true;
    CameraViewDelegate* delegate_ = nullptr;  // the owning controller
    platform::ui::ViewPtr customContainerView_;
    platform::ui::ViewPtr customView_;
    std::shared_ptr<CameraPreviewView> previewContainerView_;
    std::shared_ptr<platform::ui::StackView> verticalButtonStackView_;
    platform::ui::ViewPtr buttonsContainerView_;
    std::shared_ptr<platform::ui::Button> shotButton_;
    std::shared_ptr<ThemeButton> flashButton_;
    std::shared_ptr<ThemeButton> timerButton_;
    std::shared_ptr<ThemeButton> flipButton_;
    std::shared_ptr<NoCameraView> noCameraView_;
    std::shared_ptr<platform::ui::Label> messageLabel_;
};

class CameraViewController : public platform::ui::ViewController,
                             public AnalyticsViewController,
                             public CameraViewDelegate {
  public:
    // The capture engine the screen runs (needed: its owner hands it in).
    explicit CameraViewController(std::shared_ptr<PhotoCapture> photoCapture);
    ~CameraViewController() override;

    const std::shared_ptr<PhotoCapture>& photoCapture() const { return photoCapture_; }
    const std::shared_ptr<CameraControlsModel>& controls() const { return controls_; }
    void setDelegate(std::weak_ptr<CameraViewControllerDelegate> delegate);
    bool showFlipButton() const { return showFlipButton_.get(); }
    void setShowFlipButton(bool show) { showFlipButton_.set(show); }
    // False once a start found no camera; true again when a later start finds one.
    bool cameraAvailable() const { return cameraAvailable_.get(); }
    // The no-camera view's button; the screen dismisses itself when none is set.
    void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }
    const std::shared_ptr<CameraView>& cameraView();
    // Shown while a countdown runs: the "lottieCountDown" animation over the picture.
    const std::shared_ptr<platform::ui::VectorAnimationView>& countdownAnimationView();

    void startCapture();
    void stopCapture();
    void updateFlashButton();
    // The start's completion: updateFlashButton on the main loop.
    std::function<void()> scheduleFlashButtonUpdate();

    void tapShot(CameraView& view) override;
    void tapFlash(CameraView& view) override;
    void tapTimer(CameraView& view) override;
    void tapFlip(CameraView& view) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void setupLayout();
    void setupBindings();
    void tapBack();
    void presentFlipButton(bool show);
    void presentCountdown(bool stopped);
    void presentShotEnabled(bool enabled);
    void presentMessage(const std::optional<std::string>& message);
    void presentCameraAvailable(bool available);
    void setCameraAvailable(bool available);

    std::shared_ptr<PhotoCapture> photoCapture_;
    std::shared_ptr<CameraControlsModel> controls_;
    std::weak_ptr<CameraViewControllerDelegate> delegate_;
    platform::reactive::Published<bool> showFlipButton_{true};
    platform::reactive::Published<bool> cameraAvailable_{true};
    std::function<void()> onBack_;
    std::shared_ptr<CameraView> cameraView_;
    std::shared_ptr<platform::ui::VectorAnimationView> countdownAnimationView_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
