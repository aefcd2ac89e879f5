#pragma once
// The small views of the create-avatar screen:
// - CameraPreview: the review of the photo just taken: the photo, a heading with the step's
//   title and the retake and next buttons; for a refused photo, a dark gradient, the step's
//   example beside the user's photo (CameraPreviewWrongSubview) and only the retake button;
// - AccessPhotoAudioView: the full-screen prompt shown while the camera is not authorised;
// - HelpPhotoCaptureView: the step's example picture with its caption;
// - FaceCameraMaskView: the dim over the live camera during the face steps, with one rounded
//   window for the face.
// Make them with their create() (two-phase). Main loop only. Delegates are held weakly.

#include <memory>
#include <optional>

#include "app/capture/capture_delegates.h"
#include "app/capture/screens/create_avatar_view_model.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/view/view.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
class StackView;
}  // namespace platform::ui

namespace korvane {

class GradientView;
class HeadingView;
class ThemeButton;

// The step's example picture, mirrored for the other profile; stops when the image is missing.
platform::ui::Image exampleImage(PhotoStep step);

class CameraPreviewWrongSubview : public platform::ui::View {
  public:
    static std::shared_ptr<CameraPreviewWrongSubview> create();
    const std::shared_ptr<platform::ui::ImageView>& templateImageView() const { return template_; }
    const std::shared_ptr<platform::ui::ImageView>& avatarImageView() const { return avatar_; }
    const std::shared_ptr<HeadingView>& headingView() const { return heading_; }

  private:
    void setupLayout();
    std::shared_ptr<platform::ui::ImageView> template_;
    std::shared_ptr<platform::ui::ImageView> avatar_;
    std::shared_ptr<HeadingView> heading_;
};

class CameraPreview : public platform::ui::View {
  public:
    static std::shared_ptr<CameraPreview> create();
    void setDelegate(std::weak_ptr<CameraPreviewDelegate> delegate) { delegate_ = delegate; }

    void configure(const std::optional<platform::image::Image>& image, PhotoStep step, bool wrong);

    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<GradientView>& gradientView() const { return gradientView_; }
    const std::shared_ptr<CameraPreviewWrongSubview>& cameraPreviewWrong() const {
        return cameraPreviewWrong_;
    }
    const std::shared_ptr<HeadingView>& headingView() const { return headingView_; }
    const std::shared_ptr<ThemeButton>& nextButton() const { return nextButton_; }
    const std::shared_ptr<ThemeButton>& retakeButton() const { return retakeButton_; }

  private:
    void setupLayout();
    // A button's action: calls the delegate's `tap` method.
    void tellDelegate(void (CameraPreviewDelegate::*tap)());
    std::weak_ptr<CameraPreviewDelegate> delegate_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<GradientView> gradientView_;
    std::shared_ptr<CameraPreviewWrongSubview> cameraPreviewWrong_;
    std::shared_ptr<HeadingView> headingView_;
    std::shared_ptr<ThemeButton> nextButton_;
    std::shared_ptr<ThemeButton> retakeButton_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

class AccessPhotoAudioView : public platform::ui::View {
  public:
    static std::shared_ptr<AccessPhotoAudioView> create();
    void setDelegate(std::weak_ptr<AccessPhotoAudioViewDelegate> delegate) { delegate_ = delegate; }

    const std::shared_ptr<platform::ui::Button>& cameraAccessButton() const { return camera_; }
    const std::shared_ptr<platform::ui::Button>& audioAccessButton() const { return audio_; }
    bool isCameraAlreadyActivated() const { return isCameraAlreadyActivated_; }
    bool isAudioAlreadyActivated() const { return isAudioAlreadyActivated_; }

    static void styleButton(platform::ui::Button& button, bool activated);

  private:
    void setup();
    // The buttons' actions: tell the delegate unless that access is granted already.
    void cameraTapped();
    void audioTapped();
    std::weak_ptr<AccessPhotoAudioViewDelegate> delegate_;
    std::shared_ptr<platform::ui::Button> camera_;
    std::shared_ptr<platform::ui::Button> audio_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descriptionLabel_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    bool isAudioHidden_ = true;
    bool isCameraAlreadyActivated_ = false;
    bool isAudioAlreadyActivated_ = true;
};

class HelpPhotoCaptureView : public platform::ui::View {
  public:
    static std::shared_ptr<HelpPhotoCaptureView> create();
    const std::shared_ptr<platform::ui::ImageView>& helpImageView() const { return image_; }

  private:
    void setupLayout();
    std::shared_ptr<platform::ui::ImageView> image_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

class FaceCameraMaskView : public platform::ui::View {
  public:
    static std::shared_ptr<FaceCameraMaskView> create();

  private:
    class FaceWindow;
    void setupLayout();
};

}  // namespace korvane
