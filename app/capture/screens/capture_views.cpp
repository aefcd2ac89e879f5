/*
 * Builds the small views of the avatar capture screen. Each type is made by its create(), which
 * constructs the view and then runs its one-time setup, so a view from create() is already laid
 * out. CameraPreview owns a CameraPreviewWrongSubview, and configure() switches between two
 * layouts: the accepted photo with a heading and two buttons, or the refused photo with a dark
 * gradient, the example card and only the retake button. Button taps go through small handlers
 * that reach a delegate only if it is still alive. FaceCameraMaskView dims the camera with two
 * solid bands and a FaceWindow between them, whose drawing leaves a rounded hole.
 */
#include "app/capture/screens/capture_views.h"

#include <cmath>
#include <numbers>

#include "app/core/config.h"
#include "app/core/palette.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/affine_transform.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/draw/gfx/bezier_path.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;
using platform::system::localized;

namespace {

// Returns a new image view whose content is cut to rounded corners of the given radius. Without
// the clipping, only the view's background would be rounded, not the image.
std::shared_ptr<ImageView> roundedImageView(double radius, ContentMode mode) {
    auto view = std::make_shared<ImageView>();
    view->setCornerRadius(radius);
    view->setClipsToBounds(true);
    view->setContentMode(mode);
    return view;
}

}  // namespace

Image exampleImage(PhotoStep step) {
    Image image = namedImage(std::string(exampleImageName(step)));
    // Both profile steps use the same asset name, and only faceProfileAlt is mirrored. So the
    // alternate profile shows the other side of the face without a second picture.
    return exampleImageFlipped(step) ? image.horizontallyFlipped() : image;
}

// --- CameraPreviewWrongSubview -----------------------------------------------------------------

std::shared_ptr<CameraPreviewWrongSubview> CameraPreviewWrongSubview::create() {
    // The layout is built after construction, once, so create() is the way to get a usable view.
    auto view = std::make_shared<CameraPreviewWrongSubview>();
    view->setupLayout();
    return view;
}

void CameraPreviewWrongSubview::setupLayout() {
    const Config::UI ui;
    setBackgroundColor(std::nullopt);
    // The rotation is in radians: -9 degrees is -9·π/180 ≈ -0.157. The template card leans left
    // and the avatar card leans 11.5 degrees right.
    template_ = roundedImageView(40, ContentMode::scaleToFill);
    template_->setTransform(AffineTransform::rotation(-9 * std::numbers::pi / 180));
    avatar_ = roundedImageView(40, ContentMode::scaleAspectFill);
    avatar_->setTransform(AffineTransform::rotation(11.5 * std::numbers::pi / 180));
    heading_ = HeadingView::make(FontWeight::bold, 12, 28, 17);
    heading_->titleLabel()->setText(localized("Your photo is incorrect"));
    heading_->subtitleLabel()->setText(
        localized("Photo must be\u00a0same as\u00a0in\u00a0the example"));
    // The avatar is added before the template, so template_ comes later in the subview list. That
    // order decides which card lies on top in the 44-point overlap.
    addConstrainedSubviews(*this, {avatar_, template_, heading_});
    // Both cards are 132×132 with their bottoms aligned. The avatar starts 44 points before the
    // template's trailing edge, at horizontalInsetL + 88. The heading sits 22 below the cards and
    // pins the view's bottom, so the view's height is 132 + 22 + the heading's height, and its
    // width comes from the heading.
    LayoutConstraint::activate({
        template_->topAnchor().constraintEqualTo(topAnchor()),
        template_->leadingAnchor().constraintEqualTo(leadingAnchor(), ui.horizontalInsetL),
        template_->widthAnchor().constraintEqualToConstant(132),
        template_->heightAnchor().constraintEqualToConstant(132),
        avatar_->leadingAnchor().constraintEqualTo(template_->trailingAnchor(), -44),
        avatar_->widthAnchor().constraintEqualToConstant(132),
        avatar_->heightAnchor().constraintEqualToConstant(132),
        avatar_->bottomAnchor().constraintEqualTo(template_->bottomAnchor()),
        heading_->topAnchor().constraintEqualTo(template_->bottomAnchor(), 22),
        heading_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        heading_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        heading_->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
}

// --- CameraPreview -----------------------------------------------------------------------------

std::shared_ptr<CameraPreview> CameraPreview::create() {
    auto view = std::make_shared<CameraPreview>();
    view->setupLayout();
    return view;
}

void CameraPreview::setupLayout() {
    const Config::UI ui;
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    gradientView_ = std::make_shared<GradientView>();
    const Color black = Palette::black();
    // Runs from 56%-opaque black at location 0 to fully opaque black at 1. configure() shows it
    // only for a refused photo.
    gradientView_->setGradient({{black.withAlpha(0.56f), black.withAlpha(1.0f)}, {0, 1}});
    cameraPreviewWrong_ = CameraPreviewWrongSubview::create();
    headingView_ = HeadingView::make(FontWeight::bold, 4, 15, 28);
    // The title is the step's name in small translucent text, set by configure(). The subtitle is
    // the fixed bold screen title set below.
    headingView_->titleLabel()->setFont(Font::system(15));
    headingView_->titleLabel()->setTextColor(Color::white().withAlpha(0.64f));
    headingView_->subtitleLabel()->setFont(Font::system(28, FontWeight::bold));
    addShadow(*headingView_->titleLabel());
    addShadow(*headingView_->subtitleLabel());
    headingView_->subtitleLabel()->setText(localized("cameraPreviewTitle"));

    // Both buttons share the large rounded style and differ only in theme and title key.
    auto button = [](ButtonBuilder::Theme theme, const char* titleKey) {
        auto made = ThemeButton::create();
        made->setStyle(ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
        made->setTheme(theme);
        made->setTitle(localized(titleKey), ControlState::normal);
        return made;
    };
    nextButton_ = button(ButtonBuilder::Theme::primary, "cameraPreviewNextTitle");
    // The action calls tellDelegate with the delegate method to forward to, here tapNext.
    nextButton_->addAction(
        ControlEvent::touchUpInside,
        platform::bindWeak(this, &CameraPreview::tellDelegate, &CameraPreviewDelegate::tapNext));
    retakeButton_ = button(ButtonBuilder::Theme::secondary, "cameraPreviewRetakeTitle");
    retakeButton_->addAction(
        ControlEvent::touchUpInside,
        platform::bindWeak(this, &CameraPreview::tellDelegate, &CameraPreviewDelegate::tapRetake));
    // Retake comes first and next second. fillEqually with 12 spacing gives each button the same
    // width.
    stackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{retakeButton_, nextButton_});
    stackView_->setSpacing(12);
    stackView_->setAxis(LayoutAxis::horizontal);
    stackView_->setDistribution(StackView::Distribution::fillEqually);
    stackView_->setAlignment(StackView::Alignment::fill);

    // The gradient is added above the heading. This causes no conflict because configure() never
    // shows both at once: the heading is visible only when the gradient is hidden.
    addConstrainedSubviews(
        *this, {imageView_, headingView_, gradientView_, cameraPreviewWrong_, stackView_});
    pinEdgesToSuperview(*gradientView_);
    pinEdgesToSuperview(*imageView_);
    // Only the stack is tied to the bottom, at the safe area's bottom plus bottomInsetS. The
    // refused-photo card has no top constraint and ends 32 points above the buttons, so its height
    // comes from its own content.
    LayoutConstraint::activate({
        headingView_->leadingAnchor().constraintEqualTo(leadingAnchor(), ui.horizontalInsetL),
        headingView_->topAnchor().constraintEqualTo(safeAreaLayoutGuide().topAnchor(),
                                                    ui.topInsetL),
        cameraPreviewWrong_->leadingAnchor().constraintEqualTo(leadingAnchor(),
                                                               ui.horizontalInsetL),
        cameraPreviewWrong_->trailingAnchor().constraintEqualTo(trailingAnchor(),
                                                                -ui.horizontalInsetL),
        stackView_->topAnchor().constraintEqualTo(cameraPreviewWrong_->bottomAnchor(), 32),
        stackView_->leadingAnchor().constraintEqualTo(leadingAnchor(), ui.horizontalInsetL),
        stackView_->trailingAnchor().constraintEqualTo(trailingAnchor(), -ui.horizontalInsetL),
        stackView_->bottomAnchor().constraintEqualTo(safeAreaLayoutGuide().bottomAnchor(),
                                                     ui.bottomInsetS),
    });
}

void CameraPreview::tellDelegate(void (CameraPreviewDelegate::*tap)()) {
    // If no delegate was set, or it has gone, the tap does nothing. Otherwise the given member
    // function is called on the locked delegate.
    if (auto delegate = delegate_.lock()) (delegate.get()->*tap)();
}

// The bitmap is converted once and shared by the full-screen photo and the avatar card, and a
// nullopt image clears both. wrong=true hides the heading and the next button, shows the gradient
// and the refused-photo card, and gives retake the primary theme. wrong=false does the reverse and
// gives retake the secondary theme.
void CameraPreview::configure(const std::optional<platform::image::Image>& image, PhotoStep step,
                              bool wrong) {
    std::optional<Image> picture;
    if (image) picture = Image::fromBitmap(*image);
    imageView_->setImage(picture);
    headingView_->setHidden(wrong);
    gradientView_->setHidden(!wrong);
    cameraPreviewWrong_->setHidden(!wrong);
    cameraPreviewWrong_->avatarImageView()->setImage(picture);
    // The example and the step title are refreshed on every call, even when the refused card stays
    // hidden, so they always match the step passed in.
    cameraPreviewWrong_->templateImageView()->setImage(exampleImage(step));
    headingView_->titleLabel()->setText(title(step));
    nextButton_->setHidden(wrong);
    retakeButton_->setTheme(wrong ? ButtonBuilder::Theme::primary
                                  : ButtonBuilder::Theme::secondary);
    // Re-styles the retake button after its theme changes between primary and secondary.
    retakeButton_->updateAppearance();
}

// --- AccessPhotoAudioView ----------------------------------------------------------------------

std::shared_ptr<AccessPhotoAudioView> AccessPhotoAudioView::create() {
    auto view = std::make_shared<AccessPhotoAudioView>();
    view->setup();
    return view;
}

// activated gives a gray title (32% normal, 50% highlighted) and a disabled button. Otherwise the
// title is blue (50% when highlighted) and the button is enabled.
void AccessPhotoAudioView::styleButton(Button& button, bool activated) {
    const Color blue = Palette::blue();
    const Color gray = Palette::gray();
    button.setTitleColor(activated ? gray.withAlpha(0.32f) : blue, ControlState::normal);
    button.setTitleColor(activated ? gray.withAlpha(0.5f) : blue.withAlpha(0.5f),
                         ControlState::highlighted);
    button.setEnabled(!activated);
    button.titleLabel()->setFont(Font::system(15, FontWeight::semibold));
}

void AccessPhotoAudioView::cameraTapped() {
    // Repeats the disabled state as a guard, so an activated access never reaches the delegate.
    if (isCameraAlreadyActivated_) return;
    if (auto delegate = delegate_.lock()) delegate->tapCamera();
}

void AccessPhotoAudioView::audioTapped() {
    if (isAudioAlreadyActivated_) return;
    if (auto delegate = delegate_.lock()) delegate->tapAudio();
}

// The class has no setters for its flags, so setup applies them once. With the defaults, the
// camera button is blue and enabled, while the audio button is gray, disabled and hidden.
void AccessPhotoAudioView::setup() {
    setBackgroundColor(Palette::black());
    camera_ = std::make_shared<Button>();
    camera_->addAction(ControlEvent::touchUpInside,
                       platform::bindWeak(this, &AccessPhotoAudioView::cameraTapped));
    audio_ = std::make_shared<Button>();
    audio_->setHidden(isAudioHidden_);
    audio_->addAction(ControlEvent::touchUpInside,
                      platform::bindWeak(this, &AccessPhotoAudioView::audioTapped));
    auto label = [](const char* key, Color color, double size) {
        return makeCentredLabel(localized(key), color, size);
    };
    titleLabel_ = label("accessTitle", Color::white(), 19);
    descriptionLabel_ = label("accessDescription", Color::white().withAlpha(0.32f), 15);
    // Spacing is 8 by default, 32 after the description, and 8 after the audio button.
    stackView_ = std::make_shared<StackView>(
        std::vector<ViewPtr>{titleLabel_, descriptionLabel_, audio_, camera_});
    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setSpacing(8);
    stackView_->setAlignment(StackView::Alignment::fill);
    stackView_->setCustomSpacing(32, descriptionLabel_.get());
    stackView_->setCustomSpacing(8, audio_.get());
    // The stack is added with plain addSubview below, so the autoresizing flag is cleared here
    // before its constraints are activated.
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    camera_->setTitle(localized("cameraAccessButton"), ControlState::normal);
    audio_->setTitle(localized("audioAccessButton"), ControlState::normal);
    addSubview(stackView_);
    // Only the vertical centre and the 16-point side margins are fixed; the height follows the
    // labels and buttons.
    LayoutConstraint::activate({
        stackView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        stackView_->leadingAnchor().constraintEqualTo(leadingAnchor(), 16),
        stackView_->trailingAnchor().constraintEqualTo(trailingAnchor(), -16),
    });
    styleButton(*camera_, isCameraAlreadyActivated_);
    styleButton(*audio_, isAudioAlreadyActivated_);
}

// --- HelpPhotoCaptureView ----------------------------------------------------------------------

std::shared_ptr<HelpPhotoCaptureView> HelpPhotoCaptureView::create() {
    auto view = std::make_shared<HelpPhotoCaptureView>();
    view->setupLayout();
    return view;
}

void HelpPhotoCaptureView::setupLayout() {
    setBackgroundColor(std::nullopt);
    // The example picture: a 90×128 card with 12-point corners, sized by the constraints below.
    image_ = roundedImageView(12, ContentMode::scaleAspectFill);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(15, FontWeight::semibold));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(localized("helpPhotoTitle"));
    addShadow(*titleLabel_);
    stackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{image_, titleLabel_});
    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setSpacing(2);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    stackView_->setAlignment(StackView::Alignment::center);
    addConstrainedSubviews(*this, {stackView_});
    // The image is an arranged subview with explicit size constraints, so its autoresizing
    // translation is turned off.
    image_->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        image_->widthAnchor().constraintEqualToConstant(90),
        image_->heightAnchor().constraintEqualToConstant(128),
    });
    // The view takes its size from the stack, which is centred and spaced 2 points apart.
    pinEdgesToSuperview(*stackView_);
}

// --- FaceCameraMaskView ------------------------------------------------------------------------

// The dim with one rounded window, as wide as the view.
class FaceCameraMaskView::FaceWindow : public View {
  public:
    // The outer rectangle and a rounded rectangle of the same bounds are combined under the
    // even-odd rule. Points inside the rounded shape are covered twice and stay clear, so only its
    // four corners get the 64% black. That black matches the bands, so the dim reads as one
    // surface with a rounded hole.
    void draw(GraphicsContext& context, const platform::Rect&) override {
        BezierPath path = BezierPath::rect(bounds());
        path.append(BezierPath::roundedRect(bounds(), 120));
        path.setUsesEvenOddFillRule(true);
        context.fillPath(path, Palette::black().withAlpha(0.64f));
    }
    // The path depends on bounds(), so every layout pass asks for a redraw at the new size.
    void layoutSubviews() override { setNeedsDisplay(); }
};

std::shared_ptr<FaceCameraMaskView> FaceCameraMaskView::create() {
    auto view = std::make_shared<FaceCameraMaskView>();
    view->setupLayout();
    return view;
}

void FaceCameraMaskView::setupLayout() {
    setBackgroundColor(std::nullopt);
    // The mask takes no touches.
    setUserInteractionEnabled(false);
    auto band = [] {
        auto view = std::make_shared<View>();
        view->setBackgroundColor(Palette::black().withAlpha(0.64f));
        return view;
    };
    auto top = band();
    auto bottom = band();
    auto faceWindow = std::make_shared<FaceWindow>();
    faceWindow->setBackgroundColor(std::nullopt);
    addConstrainedSubviews(*this, {top, bottom, faceWindow});
    // The top band runs down to 28 below the safe area's top, and the bottom band starts 126 above
    // the safe area's bottom. Example: an 844-high view with safe insets 47 and 34 gives a top
    // band 0–75, a bottom band 684–844, and a 609-high window between them.
    LayoutConstraint::activate({
        top->leadingAnchor().constraintEqualTo(leadingAnchor()),
        top->topAnchor().constraintEqualTo(topAnchor()),
        top->trailingAnchor().constraintEqualTo(trailingAnchor()),
        top->bottomAnchor().constraintEqualTo(safeAreaLayoutGuide().topAnchor(), 28),
        faceWindow->leadingAnchor().constraintEqualTo(leadingAnchor()),
        faceWindow->topAnchor().constraintEqualTo(top->bottomAnchor()),
        faceWindow->trailingAnchor().constraintEqualTo(trailingAnchor()),
        faceWindow->bottomAnchor().constraintEqualTo(bottom->topAnchor()),
        bottom->leadingAnchor().constraintEqualTo(leadingAnchor()),
        bottom->topAnchor().constraintEqualTo(safeAreaLayoutGuide().bottomAnchor(), -126),
        bottom->trailingAnchor().constraintEqualTo(trailingAnchor()),
        bottom->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
}

}  // namespace korvane
