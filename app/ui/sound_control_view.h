#pragma once
// The mute toggles shown over videos. They show the muted or unmuted icon and tell their
// delegate when tapped; they mute nothing themselves (the owner of the video decides).
//
//   SoundControlView:    a blurred round ThemeButton 8 points from the top and trailing edges
//                        ("picVolumeOn" / "picVolumeOff").
//   SoundControlViewNew: a 72-point blurred disc in the middle, invisible until updateIcon
//                        flashes it (0.3 s in, 0.3 s out) ("picVolumeButtonOn" / "...Off").
// Setting isVideoMuted swaps the icon at once. A missing icon stops the process (a missing
// app resource). Main loop only.
//
//   auto sound = SoundControlView::create();
//   sound->delegate = weakOwner;               // a std::weak_ptr<SoundControlDelegate>
//   sound->setVideoMuted(true);

#include <memory>

#include "platform/ui/controls/image_view.h"
#include "platform/ui/view/blur_effect_view.h"
#include "platform/ui/view/view.h"

namespace korvane {

class ThemeButton;

class SoundControlProtocol {
  public:
    virtual ~SoundControlProtocol() = default;
    virtual bool isVideoMuted() const = 0;
    virtual void setVideoMuted(bool muted) = 0;
};

class SoundControlDelegate {
  public:
    virtual ~SoundControlDelegate() = default;
    virtual void soundControlTapped(SoundControlProtocol& control) = 0;
};

class SoundControlView : public platform::ui::View, public SoundControlProtocol {
  public:
    // Makes the view and runs setup.
    static std::shared_ptr<SoundControlView> create(platform::Rect frame = {});
    explicit SoundControlView(platform::Rect frame = {});

    std::weak_ptr<SoundControlDelegate> delegate;

    bool isVideoMuted() const override { return muted_; }
    void setVideoMuted(bool muted) override;
    const std::shared_ptr<ThemeButton>& soundButton();

    virtual void setup();

  private:
    void tapped();

    bool muted_ = false;
    std::shared_ptr<ThemeButton> soundButton_;
};

class SoundControlViewNew : public platform::ui::View, public SoundControlProtocol {
  public:
    static std::shared_ptr<SoundControlViewNew> create(platform::Rect frame = {});
    explicit SoundControlViewNew(platform::Rect frame = {});

    std::weak_ptr<SoundControlDelegate> delegate;

    bool isVideoMuted() const override { return muted_; }
    void setVideoMuted(bool muted) override;
    const std::shared_ptr<platform::ui::BlurEffectView>& blurView();
    const std::shared_ptr<platform::ui::ImageView>& imageView();

    virtual void setup();
    // Shows the icon for the current state and flashes the blurred disc in and out.
    virtual void updateIcon();

  private:
    void tapped();
    void fadeBlurOut();

    bool muted_ = false;
    std::shared_ptr<platform::ui::BlurEffectView> blurView_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
};

}  // namespace korvane
