/*
 * Builds the two mute toggles shown over a video. Each keeps its own muted flag, shows the
 * matching icon, and on a tap only asks its weakly held delegate to act; neither changes any sound
 * itself. Subviews are made lazily by their accessors on first call, so setup, setVideoMuted and
 * updateIcon all work on the same instances. create() runs setup only after make_shared has
 * returned, so the view is already owned when its tap handlers are bound weakly.
 */
#include "app/ui/sound_control_view.h"

#include "app/ui/theme_button.h"
#include "platform/base/bind_weak.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/layout/layout_constraint.h"

namespace korvane {

using namespace platform::ui;

namespace {

// True picks the "off" icon, false the "on" one.
Image volumeIcon(bool muted) {
    return namedImage(muted ? "picVolumeOff" : "picVolumeOn");
}

// The same choice for the newer toggle's larger icon set.
Image volumeButtonIcon(bool muted) {
    return namedImage(muted ? "picVolumeButtonOff" : "picVolumeButtonOn");
}

}  // namespace

// --- SoundControlView ----------------------------------------------------------------------

std::shared_ptr<SoundControlView> SoundControlView::create(platform::Rect frame) {
    auto view = std::make_shared<SoundControlView>(frame);
    view->setup();
    return view;
}

SoundControlView::SoundControlView(platform::Rect frame) : View(frame) {}

void SoundControlView::setVideoMuted(bool muted) {
    muted_ = muted;
    // Goes through the accessor, so the button exists even if setup has not run yet; it is the
    // same button that setup adds.
    soundButton()->setImage(volumeIcon(muted_));
}

const std::shared_ptr<ThemeButton>& SoundControlView::soundButton() {
    // Made on the first call only; later calls return the same button, so the returned reference
    // stays valid while the view lives.
    if (!soundButton_) {
        soundButton_ = ThemeButton::create();
        // Reads the current flag, so a state set before the button existed still shows.
        soundButton_->setImage(volumeIcon(muted_));
        soundButton_->setTheme(ButtonBuilder::Theme::blur);
        soundButton_->setStyle(
            ButtonBuilder::Style::medium(ButtonBuilder::Style::CornerType::circle));
        soundButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Taps on the button come here through this action; taps on the rest of the view arrive
        // through the recognizer added in setup. Both end in tapped.
        soundButton_->addAction(ControlEvent::touchUpInside,
                                platform::bindWeak(this, &SoundControlView::tapped));
    }
    return soundButton_;
}

void SoundControlView::setup() {
    // No background of its own, so the video shows through.
    setBackgroundColor(std::nullopt);
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        platform::bindWeak(this, &SoundControlView::tapped)));
    auto& button = soundButton();
    addSubview(button);
    // Only the top and trailing edges are pinned, 8 points in; width and height are left to the
    // button.
    LayoutConstraint::activate({
        button->topAnchor().constraintEqualTo(topAnchor(), 8),
        button->trailingAnchor().constraintEqualTo(trailingAnchor(), -8),
    });
}

void SoundControlView::tapped() {
    // If the delegate is already gone, the tap is dropped without effect.
    if (auto target = delegate.lock()) target->soundControlTapped(*this);
}

// --- SoundControlViewNew -------------------------------------------------------------------

std::shared_ptr<SoundControlViewNew> SoundControlViewNew::create(platform::Rect frame) {
    auto view = std::make_shared<SoundControlViewNew>(frame);
    view->setup();
    return view;
}

SoundControlViewNew::SoundControlViewNew(platform::Rect frame) : View(frame) {}

void SoundControlViewNew::setVideoMuted(bool muted) {
    muted_ = muted;
    // Uses the accessor, so the image view is created here if setup has not run yet.
    imageView()->setImage(volumeButtonIcon(muted_));
}

const std::shared_ptr<BlurEffectView>& SoundControlViewNew::blurView() {
    if (!blurView_) {
        blurView_ = std::make_shared<BlurEffectView>();
        // 36 is half of the 72-point side set in setup, which makes the blur a circle.
        blurView_->setCornerRadius(36);
        blurView_->setClipsToBounds(true);
        // Starts fully transparent; only updateIcon fades it in. The icon inside it is hidden
        // along with it.
        blurView_->setAlpha(0);
        blurView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return blurView_;
}

const std::shared_ptr<ImageView>& SoundControlViewNew::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>(volumeButtonIcon(muted_));
        imageView_->setContentMode(ContentMode::scaleAspectFit);
        imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return imageView_;
}

void SoundControlViewNew::setup() {
    setBackgroundColor(std::nullopt);
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        platform::bindWeak(this, &SoundControlViewNew::tapped)));
    auto& blur = blurView();
    auto& icon = imageView();
    addSubview(blur);
    // The icon is a subview of the blur, so the blur's alpha fades both together.
    blur->addSubview(icon);
    LayoutConstraint::activate({
        icon->centerXAnchor().constraintEqualTo(blur->centerXAnchor()),
        icon->centerYAnchor().constraintEqualTo(blur->centerYAnchor()),
        blur->centerXAnchor().constraintEqualTo(centerXAnchor()),
        blur->centerYAnchor().constraintEqualTo(centerYAnchor()),
        blur->widthAnchor().constraintEqualToConstant(72),
        blur->heightAnchor().constraintEqualToConstant(72),
    });
}

// Swaps the icon first, then fades in over 0.3 s and back out over another 0.3 s, so each call
// shows the new state for about 0.6 s. setVideoMuted swaps the icon without any flash.
void SoundControlViewNew::updateIcon() {
    imageView()->setImage(volumeButtonIcon(muted_));
    animate(
        0.3, [this] { blurView()->setAlpha(1); },
        platform::bindWeak(this, &SoundControlViewNew::fadeBlurOut));
}

void SoundControlViewNew::fadeBlurOut() {
    animate(0.3, [this] { blurView()->setAlpha(0); });
}

void SoundControlViewNew::tapped() {
    if (auto target = delegate.lock()) target->soundControlTapped(*this);
}

}  // namespace korvane
