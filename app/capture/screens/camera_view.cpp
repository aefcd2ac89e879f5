/*
 * Implements the camera screen's three views and its controller. CameraPreviewView keeps its
 * bounds, preview layers and one bounds observer in a mutex-guarded Shared block, so a capture
 * session can read them off the main loop. While the view is in a window, a repeating timer
 * redraws it from the newest layer's latest frame. CameraView builds the chrome and passes every
 * button tap through tellDelegate to its delegate. CameraViewController creates the view lazily,
 * runs each CameraControlsModel publisher into a present method on the main queue, and starts or
 * stops PhotoCapture from the appearance callbacks only when it has no delegate.
 */
#include "app/capture/screens/camera_view.h"

#include <chrono>
#include <cmath>

#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/palette.h"
#include "app/ui/theme_button.h"
#include "app/ui/vector_animations.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/capture/device.h"
#include "platform/capture/session.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/timer.h"
#include "platform/image/convert.h"
#include "platform/reactive/publisher.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/media/vector_animation_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;
using platform::Rect;
using platform::system::localized;

namespace {
constexpr double kBarSize = 80;  // the button bar's height and the shot button's side
// Period of the redraw timer started in didMoveToWindow: 1000 / 33 gives about 30 redraws a
// second.
constexpr auto kRefreshInterval = std::chrono::milliseconds(33);
}  // namespace

// --- CameraPreviewView -------------------------------------------------------------------------

CameraPreviewView::CameraPreviewView() {
    setBackgroundColor(Palette::black());
    // The aspect-fill draw below makes the frame larger than the view on one axis, and clipping
    // hides the overflow.
    setClipsToBounds(true);
}

CameraPreviewView::~CameraPreviewView() = default;

// Returns the copy cached by layoutSubviews rather than View::bounds, so any thread can read it
// under the mutex; before the first layout it is a default Rect.
Rect CameraPreviewView::bounds() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->bounds;
}

// Layers only accumulate, and draw reads only the most recently added one.
void CameraPreviewView::addPreviewLayer(
    std::shared_ptr<platform::capture::VideoPreviewLayer> layer) {
    std::lock_guard lock(shared_->mutex);
    shared_->layers.push_back(std::move(layer));
}

// There is a single observer slot, so a second call replaces the first observer. The handle
// captures only a weak pointer, so cancelling after the view is gone does nothing.
platform::Cancellable CameraPreviewView::observeBounds(std::function<void(Rect)> changed) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->observer = std::move(changed);
    }
    std::weak_ptr<Shared> weak = shared_;
    return platform::Cancellable([weak] {
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            shared->observer = nullptr;
        }
    });
}

// Calls the observer only when the bounds actually changed. It copies the observer under the lock
// and calls it after the lock is released, so an observer that calls bounds() or addPreviewLayer
// does not try to lock the non-recursive mutex twice.
void CameraPreviewView::layoutSubviews() {
    const Rect now = View::bounds();
    std::function<void(Rect)> observer;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->bounds == now) return;
        shared_->bounds = now;
        observer = shared_->observer;
    }
    if (observer) observer(now);
}

// Holds a timer only while the view is attached: leaving the window releases it, and the early
// return keeps a second move into a window from creating another timer.
void CameraPreviewView::didMoveToWindow() {
    if (!window()) {
        refresh_.reset();
        return;
    }
    if (refresh_) return;
    refresh_ =
        platform::dispatch::Timer::repeating(kRefreshInterval, [this] { setNeedsDisplay(); });
}

// Draws nothing when there is no layer, no frame yet, or the frame will not convert.
void CameraPreviewView::draw(GraphicsContext& context, const Rect& rect) {
    View::draw(context, rect);
    std::shared_ptr<platform::capture::VideoPreviewLayer> layer;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->layers.empty()) layer = shared_->layers.back();
    }
    if (!layer) return;
    auto frame = layer->latestFrame();
    if (!frame) return;
    auto bitmap = platform::image::imageFromPixelBuffer(*frame);
    // The zero-size check keeps the scale below from dividing by zero.
    if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return;
    const Rect area = View::bounds();
    // Aspect fill: the frame covers the view, centred, the overflow clipped.
    const double scale = std::max(area.width() / bitmap->width(), area.height() / bitmap->height());
    const double width = bitmap->width() * scale;
    const double height = bitmap->height() * scale;
    context.drawImage(Image::fromBitmap(*bitmap),
                      Rect{area.x() + (area.width() - width) / 2,
                           area.y() + (area.height() - height) / 2, width, height});
}

// --- NoCameraView ------------------------------------------------------------------------------

std::shared_ptr<NoCameraView> NoCameraView::create() {
    auto view = std::make_shared<NoCameraView>();
    view->setup();
    return view;
}

// Called once by create. The stack is centred vertically with 16-point side insets, and it puts 32
// points instead of 8 between the description and the back button.
void NoCameraView::setup() {
    setBackgroundColor(Palette::black());
    auto label = [](const char* key, Color color, double size) {
        return makeCentredLabel(localized(key), color, size);
    };
    titleLabel_ = label("noCameraTitle", Color::white(), 19);
    descriptionLabel_ = label("noCameraDescription", Color::white().withAlpha(0.32f), 15);
    backButton_ = ThemeButton::create();
    backButton_->setTheme(ButtonBuilder::Theme::primary);
    backButton_->setStyle(ButtonBuilder::Style::medium());
    backButton_->setTitle(localized("noCameraBackButton"), ControlState::normal);
    auto stack = std::make_shared<StackView>(
        std::vector<ViewPtr>{titleLabel_, descriptionLabel_, backButton_});
    stack->setAxis(LayoutAxis::vertical);
    stack->setSpacing(8);
    stack->setAlignment(StackView::Alignment::fill);
    stack->setCustomSpacing(32, descriptionLabel_.get());
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack);
    LayoutConstraint::activate({
        stack->centerYAnchor().constraintEqualTo(centerYAnchor()),
        stack->leadingAnchor().constraintEqualTo(leadingAnchor(), 16),
        stack->trailingAnchor().constraintEqualTo(trailingAnchor(), -16),
    });
}

// --- CameraView --------------------------------------------------------------------------------

namespace {
// The shutter fills its button: the icon is drawn at the button's size, not its own.
class ShotButton : public Button {
  protected:
    // Runs after Button's own layout, so this frame overrides the image view frame the base class
    // chose and the icon fills the whole button.
    void layoutSubviews() override {
        Button::layoutSubviews();
        imageView()->setContentMode(ContentMode::scaleAspectFit);
        imageView()->setFrame(bounds());
    }
};
}  // namespace

std::shared_ptr<CameraView> CameraView::create() {
    auto view = std::make_shared<CameraView>();
    view->setupLayout();
    return view;
}

// Detaches the previous overlay before storing the new one; a null view leaves the slot empty. The
// overlay is pinned to fill customContainerView_, which in turn fills the view.
void CameraView::setCustomView(ViewPtr view) {
    if (customView_) customView_->removeFromSuperview();
    customView_ = std::move(view);
    if (!customView_) return;
    customView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    customContainerView_->addSubview(customView_);
    pinEdgesToSuperview(*customView_);
}

// The setters for the timer mode, flash mode and showElements only store their values, so callers
// must call this afterwards for the icons and visibility to change.
void CameraView::updateControls() {
    timerButton_->setImage(namedImage(std::string(imageName(timerMode_))));
    timerButton_->updateImage();
    flashButton_->setImage(namedImage(std::string(flashImageName(flashMode_))));
    flashButton_->updateImage();
    buttonsContainerView_->setHidden(!showElements_);
    verticalButtonStackView_->setHidden(!showElements_);
}

// Subviews are added in the order preview, overlay, no-camera view, button bar, side stack,
// message label. Preview, overlay and no-camera view fill the whole view, and the rest are placed
// by the constraints at the end.
void CameraView::setupLayout() {
    const Config::UI ui;
    setBackgroundColor(Palette::black());
    previewContainerView_ = std::make_shared<CameraPreviewView>();
    customContainerView_ = std::make_shared<View>();
    customContainerView_->setBackgroundColor(std::nullopt);
    buttonsContainerView_ = std::make_shared<View>();
    buttonsContainerView_->setBackgroundColor(std::nullopt);

    shotButton_ = std::make_shared<ShotButton>();
    // The shutter is drawn white as it is, not tinted like an icon.
    shotButton_->setImage(
        namedImage("picShot").withRenderingMode(ImageRenderingMode::alwaysOriginal),
        ControlState::normal);
    // Each button's action goes through tellDelegate with the matching CameraViewDelegate method,
    // bound weakly to this view.
    shotButton_->addAction(
        ControlEvent::touchUpInside,
        platform::bindWeak(this, &CameraView::tellDelegate, &CameraViewDelegate::tapShot));
    // Flash, timer and flip buttons share the secondary theme and differ only in style.
    auto sideButton = [](ButtonBuilder::Style style) {
        auto button = ThemeButton::create();
        button->setTheme(ButtonBuilder::Theme::secondary);
        button->setStyle(style);
        return button;
    };
    flashButton_ =
        sideButton(ButtonBuilder::Style::medium(ButtonBuilder::Style::CornerType::circle));
    flashButton_->addAction(
        ControlEvent::touchUpInside,
        platform::bindWeak(this, &CameraView::tellDelegate, &CameraViewDelegate::tapFlash));
    timerButton_ =
        sideButton(ButtonBuilder::Style::medium(ButtonBuilder::Style::CornerType::circle));
    timerButton_->addAction(
        ControlEvent::touchUpInside,
        platform::bindWeak(this, &CameraView::tellDelegate, &CameraViewDelegate::tapTimer));
    flipButton_ = sideButton(ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::circle));
    flipButton_->setImage(namedImage("picFlip"));
    flipButton_->updateImage();
    flipButton_->addAction(
        ControlEvent::touchUpInside,
        platform::bindWeak(this, &CameraView::tellDelegate, &CameraViewDelegate::tapFlip));
    // Flash and timer are stacked vertically, 12 points apart, and the stack is centred on the
    // view's vertical middle.
    verticalButtonStackView_ =
        std::make_shared<StackView>(std::vector<ViewPtr>{flashButton_, timerButton_});
    verticalButtonStackView_->setAxis(LayoutAxis::vertical);
    verticalButtonStackView_->setSpacing(12);
    verticalButtonStackView_->setAlignment(StackView::Alignment::center);
    verticalButtonStackView_->setDistribution(StackView::Distribution::equalSpacing);

    noCameraView_ = NoCameraView::create();
    noCameraView_->setHidden(true);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setTextColor(Color::white());
    messageLabel_->setTextAlignment(TextAlignment::center);
    messageLabel_->setFont(Font::system(15, FontWeight::semibold));
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setHidden(true);
    addShadow(*messageLabel_);

    addConstrainedSubviews(*this, {previewContainerView_, customContainerView_, noCameraView_,
                                   buttonsContainerView_, verticalButtonStackView_, messageLabel_});
    addConstrainedSubviews(*buttonsContainerView_, {shotButton_, flipButton_});
    pinEdgesToSuperview(*previewContainerView_);
    pinEdgesToSuperview(*customContainerView_);
    pinEdgesToSuperview(*noCameraView_);
    updateControls();
    // The bar is kBarSize high and sits 36 points above the safe-area bottom. The shot button is a
    // kBarSize square in its centre, flip and the side stack share the right inset, and the
    // message label ends 16 points above the bar.
    LayoutConstraint::activate({
        buttonsContainerView_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        buttonsContainerView_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        buttonsContainerView_->heightAnchor().constraintEqualToConstant(kBarSize),
        buttonsContainerView_->bottomAnchor().constraintEqualTo(
            safeAreaLayoutGuide().bottomAnchor(), -36),
        shotButton_->centerXAnchor().constraintEqualTo(buttonsContainerView_->centerXAnchor()),
        shotButton_->centerYAnchor().constraintEqualTo(buttonsContainerView_->centerYAnchor()),
        shotButton_->widthAnchor().constraintEqualToConstant(kBarSize),
        shotButton_->heightAnchor().constraintEqualToConstant(kBarSize),
        flipButton_->trailingAnchor().constraintEqualTo(buttonsContainerView_->trailingAnchor(),
                                                        -ui.horizontalInsetL),
        flipButton_->centerYAnchor().constraintEqualTo(buttonsContainerView_->centerYAnchor()),
        verticalButtonStackView_->trailingAnchor().constraintEqualTo(
            buttonsContainerView_->trailingAnchor(), -ui.horizontalInsetL),
        verticalButtonStackView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        messageLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), ui.horizontalInsetL),
        messageLabel_->trailingAnchor().constraintEqualTo(trailingAnchor(), -ui.horizontalInsetL),
        messageLabel_->bottomAnchor().constraintEqualTo(buttonsContainerView_->topAnchor(), -16),
    });
}

// With no delegate set, taps are dropped.
void CameraView::tellDelegate(void (CameraViewDelegate::*tap)(CameraView&)) {
    if (delegate_) (delegate_->*tap)(*this);
}

// An empty string hides the label just as none does; none also clears the text.
void CameraView::setMessage(const std::optional<std::string>& message) {
    messageLabel_->setText(message.value_or(""));
    messageLabel_->setHidden(!message || message->empty());
}

// --- CameraViewController ----------------------------------------------------------------------

CameraViewController::CameraViewController(std::shared_ptr<PhotoCapture> photoCapture)
    : photoCapture_(std::move(photoCapture)) {
    // Every later method dereferences photoCapture_ without a check, so a null engine stops the
    // program here.
    if (!photoCapture_) platform::fatal("CameraViewController needs a PhotoCapture");
    std::weak_ptr<PhotoCapture> capture = photoCapture_;
    // The model's capture closure holds the engine only weakly. If the engine is gone, the
    // completion still runs, with none, so the model always gets an answer.
    controls_ = CameraControlsModel::make([capture](PhotoCapture::Completion completion) {
        if (auto engine = capture.lock()) {
            engine->capture(std::move(completion));
        } else {
            completion(std::nullopt);
        }
    });
    controls_->setStopCapture(platform::bindWeak(capture, &PhotoCapture::stop));
    controls_->setCancelCapture(platform::bindWeak(capture, &PhotoCapture::cancelCapture));
}

CameraViewController::~CameraViewController() {
    printConsoleLine("deinit CameraViewController");
}

// Keeps its own copy, which viewWillAppear and viewWillDisappear test, and also hands the delegate
// to the model.
void CameraViewController::setDelegate(std::weak_ptr<CameraViewControllerDelegate> delegate) {
    delegate_ = delegate;
    controls_->setDelegate(std::move(delegate));
}

// Created on first use from any caller. The controller becomes the view's delegate and handles the
// no-camera back button.
const std::shared_ptr<CameraView>& CameraViewController::cameraView() {
    if (!cameraView_) {
        cameraView_ = CameraView::create();
        cameraView_->setDelegate(this);
        cameraView_->noCameraView()->backButton()->addAction(
            ControlEvent::touchUpInside, platform::bindWeak(this, &CameraViewController::tapBack));
    }
    return cameraView_;
}

// An onBack_ handler takes precedence; otherwise the screen dismisses itself with animation.
void CameraViewController::tapBack() {
    if (onBack_) {
        onBack_();
    } else {
        dismiss(true);
    }
}

const std::shared_ptr<VectorAnimationView>& CameraViewController::countdownAnimationView() {
    if (!countdownAnimationView_) {
        countdownAnimationView_ = makeVectorAnimationView("lottieCountDown");
        countdownAnimationView_->setLoopMode(VectorLoopMode::playOnce);
    }
    return countdownAnimationView_;
}

void CameraViewController::viewDidLoad() {
    setupLayout();
    setupBindings();
}

// The camera view fills the root view. The countdown animation, added after it, spans the full
// width at a fixed 256-point height centred vertically.
void CameraViewController::setupLayout() {
    const auto& root = view();
    const auto& camera = cameraView();
    const auto& countdown = countdownAnimationView();
    addConstrainedSubviews(*root, {camera, countdown});
    pinEdgesToSuperview(*camera);
    LayoutConstraint::activate({
        countdown->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        countdown->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        countdown->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        countdown->heightAnchor().constraintEqualToConstant(256),
    });
}

// Every observation delivers on the main queue, and its handle is kept in cancellable_, so updates
// continue for as long as the controller holds them.
void CameraViewController::setupBindings() {
    using platform::reactive::observe;
    auto main = platform::dispatch::mainQueue();
    cancellable_.insert(
        observe(showFlipButton_.publisher(), main, this, &CameraViewController::presentFlipButton));
    cancellable_.insert(observe(controls_->countdown().stoppedPublisher(), main, this,
                                &CameraViewController::presentCountdown));
    cancellable_.insert(observe(controls_->shotEnabledPublisher(), main, this,
                                &CameraViewController::presentShotEnabled));
    cancellable_.insert(
        observe(controls_->messagePublisher(), main, this, &CameraViewController::presentMessage));
    cancellable_.insert(observe(cameraAvailable_.publisher(), main, this,
                                &CameraViewController::presentCameraAvailable));
}

// Also requires a camera: a show request while no camera is available keeps the button hidden.
void CameraViewController::presentFlipButton(bool show) {
    cameraView()->flipButton()->setHidden(!show || !cameraAvailable());
}

// Enabled only when the model allows a shot and a camera is available.
void CameraViewController::presentShotEnabled(bool enabled) {
    cameraView()->shotButton()->setEnabled(enabled && cameraAvailable());
}

void CameraViewController::presentMessage(const std::optional<std::string>& message) {
    cameraView()->setMessage(message);
}

// Reapplies the model's flags together with availability, so a camera coming back restores exactly
// the controls the other publishers last asked for.
void CameraViewController::presentCameraAvailable(bool available) {
    const auto& camera = cameraView();
    camera->noCameraView()->setHidden(available);
    camera->shotButton()->setEnabled(available && controls_->shotEnabled());
    camera->flipButton()->setHidden(!available || !showFlipButton());
    camera->verticalButtonStackView()->setHidden(!available || !camera->showElements());
}

// Stopped shows the controls, stops the animation and hides it. Running hides the controls and
// plays the animation from the point the model gives.
void CameraViewController::presentCountdown(bool stopped) {
    const auto& camera = cameraView();
    camera->setShowElements(stopped);
    camera->updateControls();
    const auto& animation = countdownAnimationView();
    if (stopped) {
        animation->stop();
    } else {
        animation->play(controls_->countdownAnimationStart());
    }
    animation->setHidden(stopped);
}

// Runs the camera itself only while no live delegate exists; otherwise starting and stopping are
// left to the embedder.
void CameraViewController::viewWillAppear(bool) {
    if (delegate_.expired()) startCapture();
}

void CameraViewController::viewWillDisappear(bool) {
    if (delegate_.expired()) stopCapture();
}

void CameraViewController::viewDidDisappear(bool) {
    // A countdown left running would take a photo the user no longer expects.
    controls_->screenDidDisappear();
}

void CameraViewController::startCapture() {
    updateFlashButton();
    auto main = platform::dispatch::mainQueue();
    // The handler hops to the main queue before marking the camera unavailable, and it holds the
    // controller weakly.
    photoCapture_->setUnavailableHandler(
        [main, unavailable = platform::bindWeak(this, &CameraViewController::setCameraAvailable,
                                                false)] { main->async(unavailable); });
    // On completion the camera is marked available and the flash button is refreshed, each through
    // the main queue.
    photoCapture_->start(
        cameraView()->previewContainerView(),
        [main,
         available = platform::bindWeak(this, &CameraViewController::setCameraAvailable, true),
         flashUpdate = scheduleFlashButtonUpdate()] {
            main->async(available);
            flashUpdate();
        });
}

void CameraViewController::setCameraAvailable(bool available) {
    cameraAvailable_.set(available);
}

void CameraViewController::stopCapture() {
    // Calls stop only while the session is running.
    if (photoCapture_->session()->isRunning()) photoCapture_->stop();
}

// Reads the flash mode back from the engine. The button stays hidden unless there is an input
// whose device has a flash.
void CameraViewController::updateFlashButton() {
    const auto& camera = cameraView();
    camera->setFlashMode(photoCapture_->currentFlashMode());
    camera->updateControls();
    auto input = photoCapture_->deviceInput();
    camera->flashButton()->setHidden(!(input && input->device() && input->device()->hasFlash()));
}

// The returned closure can run on any thread: it only queues a weakly bound updateFlashButton on
// the main queue.
std::function<void()> CameraViewController::scheduleFlashButtonUpdate() {
    return [main = platform::dispatch::mainQueue(),
            update = platform::bindWeak(this, &CameraViewController::updateFlashButton)] {
        main->async(update);
    };
}

void CameraViewController::tapShot(CameraView&) {
    controls_->tapShot();
}

// The model advances the flash mode, the engine is given that mode, and the button is then
// refreshed from the engine's reported mode.
void CameraViewController::tapFlash(CameraView&) {
    controls_->tapFlash();
    photoCapture_->setCurrentFlashMode(controls_->flashMode());
    updateFlashButton();
}

// The timer mode exists only in the model and the view, so it is copied into the view and the
// icons are redrawn.
void CameraViewController::tapTimer(CameraView& view) {
    controls_->tapTimer();
    view.setTimerMode(controls_->timerMode());
    view.updateControls();
}

void CameraViewController::tapFlip(CameraView&) {
    // Nothing is done after the flip completes.
    photoCapture_->flip([] {});
}

}  // namespace korvane
