/*
 * Implements the standard button's look. Every visual comes from theme_ and style_ through
 * ButtonBuilder: updateAppearance sets the per-state backgrounds, title colours, icons, font,
 * corners and padding, and switches between the blur view and a solid background. Each setter
 * stores its value and re-runs the matching update. setTitle re-computes padding only after
 * didCreate, which create() calls once construction is finished so that overrides take part.
 * Backgrounds are one-pixel images, cached per colour for the life of the process and shared by
 * all buttons.
 */
#include "app/ui/theme_button.h"

#include <map>
#include <mutex>

#include "app/ui/view_helpers.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/view/blur_effect_view.h"

namespace korvane {

using platform::Color;
using PEdgeInsets = platform::EdgeInsets;
using platform::ui::ControlState;
using platform::ui::Image;
using Theme = ButtonBuilder::Theme;
using Corner = ButtonBuilder::Style::CornerType;

namespace {

// One image a colour, made on first need and shared by every button for the process's life.
const Image& onePixelImage(Color color) {
    // Static locals give one cache and one lock for the whole process; the lock covers both the
    // lookup and the insert.
    static std::mutex mutex;
    static std::map<std::tuple<float, float, float, float>, Image> images;
    std::lock_guard lock(mutex);
    // The key is the four float components, so colours that are equal in every component share one
    // image.
    auto key = std::make_tuple(color.red, color.green, color.blue, color.alpha);
    auto found = images.find(key);
    // Inserts only on a miss. std::map references stay valid after later inserts, so the returned
    // reference still holds once the lock is released.
    if (found == images.end()) found = images.emplace(key, Image::filled(color, {1, 1})).first;
    return found->second;
}

}  // namespace

// Any state other than highlighted and disabled gets the normal background. That background is
// empty when the theme has no backgroundNormal.
std::optional<Image> ThemeButton::sharedBackground(Theme theme, ControlState state) {
    auto colors = ButtonBuilder::stateColors(theme);
    switch (state) {
        case ControlState::highlighted:
            return onePixelImage(colors.backgroundHighlighted);
        case ControlState::disabled:
            return onePixelImage(colors.backgroundDisabled);
        default:
            if (!colors.backgroundNormal) return std::nullopt;
            return onePixelImage(*colors.backgroundNormal);
    }
}

std::shared_ptr<ThemeButton> ThemeButton::createClose() {
    auto button = create();
    button->setImage(platform::ui::findNamedImage("picClear"));
    button->setStyle(ButtonBuilder::Style::medium(ButtonBuilder::Style::CornerType::circle));
    button->setTheme(ButtonBuilder::Theme::secondary);
    return button;
}

ThemeButton::ThemeButton() : blurView_(std::make_shared<platform::ui::BlurEffectView>()) {
    setClipsToBounds(true);
    // Interaction is off so that touches pass through the blur to the button.
    blurView_->setUserInteractionEnabled(false);
    blurView_->setBackgroundColor(std::nullopt);
    // Stays hidden until updateAppearance sees the blur theme.
    blurView_->setHidden(true);
    blurView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

ThemeButton::~ThemeButton() = default;

void ThemeButton::didCreate() {
    // Set before the first update. Until then setTitle leaves the insets alone, because this
    // update computes them.
    created_ = true;
    updateAppearance();
}

void ThemeButton::setTheme(Theme theme) {
    theme_ = theme;
    updateAppearance();
}

void ThemeButton::setStyle(ButtonBuilder::Style style) {
    style_ = style;
    updateAppearance();
}

void ThemeButton::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    updateImage();
}

void ThemeButton::setTitle(std::optional<std::string> title, ControlState state) {
    Button::setTitle(std::move(title), state);
    // Whether there is a title decides which insets apply, so they are recomputed, but only once
    // the first appearance has run.
    if (created_) updateInsets();
}

void ThemeButton::updateAppearance() {
    auto colors = ButtonBuilder::stateColors(theme_);
    // 1. Highlighted and disabled backgrounds.
    setBackgroundImage(sharedBackground(theme_, ControlState::highlighted),
                       ControlState::highlighted);
    setBackgroundImage(sharedBackground(theme_, ControlState::disabled), ControlState::disabled);
    // 2. Title colours.
    setTitleColor(colors.titleNormal, ControlState::normal);
    setTitleColor(colors.titleHighlighted, ControlState::highlighted);
    setTitleColor(colors.titleDisabled, ControlState::disabled);
    // 3. Icons.
    updateImage();
    // 4. Font.
    titleLabel()->setFont(platform::ui::Font::system(ButtonBuilder::titleFontSize(style_),
                                                     platform::ui::FontWeight::semibold));
    // 5. Corners.
    setCornerRadius(ButtonBuilder::cornerRadius(style_));
    // 6. Padding.
    updateInsets();
    // 7. The blur, or the normal background.
    if (theme_ == Theme::blur) {
        // Removed first so that repeated updates do not insert it twice.
        blurView_->removeFromSuperview();
        // The image view can be missing before any image is shown; the blur then goes to index 0,
        // below every other subview.
        if (imageView()) {
            insertSubviewBelow(blurView_, imageView().get());
        } else {
            insertSubview(blurView_, 0);
        }
        pinEdgesToSuperview(*blurView_, {}, true);
        blurView_->setHidden(false);
        // No normal background, so the blur shows through.
        setBackgroundImage(std::nullopt, ControlState::normal);
    } else {
        blurView_->setHidden(true);
        setBackgroundImage(sharedBackground(theme_, ControlState::normal), ControlState::normal);
    }
}

void ThemeButton::updateImage() {
    if (!image_) {
        // Clears the icon in all three states; otherwise a state could keep an icon from an
        // earlier setImage.
        for (auto state :
             {ControlState::normal, ControlState::highlighted, ControlState::disabled}) {
            setImage(std::nullopt, state);
        }
        return;
    }
    auto colors = ButtonBuilder::stateColors(theme_);
    // Each state gets a copy of the icon tinted with that state's title colour, so the icon and
    // the title dim together.
    setImage(image_->withTintColor(colors.titleNormal), ControlState::normal);
    setImage(image_->withTintColor(colors.titleHighlighted), ControlState::highlighted);
    setImage(image_->withTintColor(colors.titleDisabled), ControlState::disabled);
}

void ThemeButton::updateInsets() {
    bool rightToLeft = effectiveLayoutDirection() == platform::ui::LayoutDirection::rightToLeft;
    auto title = this->title(ControlState::normal);
    // Titled and icon-only buttons take different insets from the style.
    PEdgeInsets insets =
        title ? ButtonBuilder::contentInsets(style_) : ButtonBuilder::iconContentInsets(style_);
    if (removeHorizontalInsets_) {
        insets.left = 0;
        insets.right = 0;
    }
    setContentEdgeInsets(insets);
    // Reset so that ±2 offsets left by an earlier, non-circular style do not remain.
    setImageEdgeInsets({});
    setTitleEdgeInsets({});
    // Circular buttons keep the plain insets and no gap between icon and title.
    if (style_.corner == Corner::circle) return;
    // Otherwise the content widens by 2 on each side. The icon then gets -2 on its outer side and
    // the title -2 on its outer side, which moves the two apart.
    insets.left += 2;
    insets.right += 2;
    setContentEdgeInsets(insets);
    // In right-to-left layouts the icon sits on the right, so the negative insets switch sides.
    if (rightToLeft) {
        setImageEdgeInsets({0, 0, 0, -2});
        setTitleEdgeInsets({0, -2, 0, 0});
    } else {
        setImageEdgeInsets({0, -2, 0, 0});
        setTitleEdgeInsets({0, 0, 0, -2});
    }
}

}  // namespace korvane
