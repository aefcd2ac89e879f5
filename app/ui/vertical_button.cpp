/*
 * Builds two icon-over-title controls from one layout recipe. Each nests a vertical stack of icon
 * and title inside an outer stack, ties the outer stack to the control's edges with four
 * constraints whose constants come from insets, and recolours its parts from the control's state.
 * Construction only makes and configures the subviews. setupLayout, run after construction, adds
 * them, activates the constraints and, for VerticalButton, applies the first colours. Later state
 * changes flow through setHighlighted, setEnabled, setTheme or the colour setters into
 * updateColors, which reads the stored theme or the per-state colours.
 */
#include "app/ui/vertical_button.h"

#include "app/core/palette.h"
#include "app/ui/view_helpers.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/view/blur_effect_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;
using Theme = ButtonBuilder::Theme;

namespace {

// Returns leading, trailing, top and bottom in that order, and applyInsets addresses them by
// index, so the order must not change. The constraints are made here but not activated.
std::vector<LayoutConstraintPtr> stackConstraints(View& control, View& stack) {
    std::vector<LayoutConstraintPtr> constraints{
        stack.leadingAnchor().constraintEqualTo(control.leadingAnchor()),
        stack.trailingAnchor().constraintEqualTo(control.trailingAnchor()),
        stack.topAnchor().constraintEqualTo(control.topAnchor()),
        stack.bottomAnchor().constraintEqualTo(control.bottomAnchor()),
    };
    for (auto& constraint : constraints) constraint->setPriority(layout_priority::defaultHigh);
    return constraints;
}

void applyInsets(const std::vector<LayoutConstraintPtr>& constraints,
                 const platform::EdgeInsets& insets) {
    // An empty list, as before setupLayout, is left alone: insets set earlier are only stored, and
    // reach the constraints once setupLayout builds them.
    if (constraints.size() != 4) return;
    constraints[0]->setConstant(insets.left);
    // Trailing and bottom constants are negated because they place the stack's edge relative to
    // the control's same edge: a right inset of 12 gives trailing = control.trailing − 12, which
    // is 12 points inside.
    constraints[1]->setConstant(-insets.right);
    constraints[2]->setConstant(insets.top);
    constraints[3]->setConstant(-insets.bottom);
}

std::shared_ptr<Label> makeTitle() {
    auto label = std::make_shared<Label>();
    label->setFont(Font::system(15, FontWeight::semibold));
    label->setTextAlignment(TextAlignment::center);
    // Non-interactive, like the stacks, so touches on the title fall through to the control.
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace

// --- VerticalButton ----------------------------------------------------------------------------

VerticalButton::VerticalButton()
    : blurView_(std::make_shared<BlurEffectView>()),
      titleLabel_(makeTitle()),
      icon_(std::make_shared<ImageView>()) {
    // Hidden until updateColors shows it for the blur theme, and it never takes touches.
    blurView_->setUserInteractionEnabled(false);
    blurView_->setHidden(true);
    // The icon comes first, so it sits above the title, 4 points apart.
    stackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{icon_, titleLabel_});
    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setSpacing(4);
    stackView_->setAlignment(StackView::Alignment::center);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    stackView_->setUserInteractionEnabled(false);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The outer horizontal stack only centres the inner one. Nothing is added to the control yet;
    // that waits for setupLayout.
    mainStackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{stackView_});
    mainStackView_->setAxis(LayoutAxis::horizontal);
    mainStackView_->setAlignment(StackView::Alignment::center);
    mainStackView_->setUserInteractionEnabled(false);
    mainStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

VerticalButton::~VerticalButton() = default;

void VerticalButton::setupLayout() {
    addSubview(mainStackView_);
    // Corner radius, title size and insets all come from style_; the font replaces the 15-point
    // one that makeTitle set.
    setCornerRadius(ButtonBuilder::cornerRadius(style_));
    setClipsToBounds(true);
    titleLabel_->setFont(Font::system(ButtonBuilder::titleFontSize(style_), FontWeight::semibold));
    insets_ = ButtonBuilder::contentInsets(style_);
    updateInsets();
    blurView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Inserted at index 0 after the stack was added, so the blur sits behind the content.
    insertSubview(blurView_, 0);
    pinEdgesToSuperview(*blurView_, {}, true);
    constraints_ = stackConstraints(*this, *mainStackView_);
    // The constraints exist only from the line above, so this call is the one that gives them
    // their inset constants, before activation.
    updateInsets();
    LayoutConstraint::activate(constraints_);
    // A new button shows its theme at once, not only after its first highlight change.
    setUp_ = true;
    updateColors();
}

void VerticalButton::setTheme(Theme theme) {
    theme_ = theme;
    if (setUp_) updateColors();
}

void VerticalButton::setInsets(const platform::EdgeInsets& insets) {
    insets_ = insets;
    updateInsets();
}

void VerticalButton::updateInsets() {
    applyInsets(constraints_, insets_);
}

void VerticalButton::setHighlighted(bool highlighted) {
    // The base records the state first, so updateColors reads the new value through isHighlighted.
    Control::setHighlighted(highlighted);
    if (setUp_) updateColors();
}

void VerticalButton::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (setUp_) updateColors();
}

// Disabled wins over highlighted, which wins over the normal theme colour, and title and icon
// always get the same content colour. Example: theme blur, enabled, not highlighted gives the blur
// view shown, a background of black at 0.64 and white content.
void VerticalButton::updateColors() {
    Color white = Color::white();
    Color content = white;
    if (!isEnabled()) {
        blurView_->setHidden(true);
        setBackgroundColor(ButtonBuilder::disabledBackgroundColor(theme_));
        content = white.withAlpha(0.48f);
    } else if (isHighlighted()) {
        // The highlighted case takes both colours from the theme's state colours and leaves the
        // blur view's visibility as an earlier branch set it.
        auto colors = ButtonBuilder::stateColors(theme_);
        setBackgroundColor(colors.backgroundHighlighted);
        content = colors.titleHighlighted;
    } else {
        // Only the blur theme shows the blur view; any other theme hides it again, for instance
        // after a change of theme.
        blurView_->setHidden(theme_ != Theme::blur);
        switch (theme_) {
            case Theme::primary:
                setBackgroundColor(Palette::primary());
                break;
            case Theme::secondary:
                setBackgroundColor(Palette::secondary());
                break;
            // Blur and dark share the dimmed black background; blur differs only by the visible
            // blur view behind it.
            case Theme::blur:
            case Theme::dark:
                setBackgroundColor(Palette::black().withAlpha(0.64f));
                break;
        }
    }
    icon_->setTintColor(content);
    titleLabel_->setTextColor(content);
}

// --- HighlightedButton -------------------------------------------------------------------------

HighlightedButton::HighlightedButton()
    : backImage_(std::make_shared<ImageView>()),
      titleLabel_(makeTitle()),
      icon_(std::make_shared<ImageView>()) {
    // Hidden by default, and nothing in this file shows it, so the owner sets its image and
    // visibility through backImageView().
    backImage_->setContentMode(ContentMode::scaleAspectFit);
    backImage_->setHidden(true);
    backImage_->setTranslatesAutoresizingMaskIntoConstraints(false);
    stackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{icon_, titleLabel_});
    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setSpacing(0);
    stackView_->setAlignment(StackView::Alignment::center);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    stackView_->setUserInteractionEnabled(false);
    mainStackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{stackView_});
    mainStackView_->setAxis(LayoutAxis::vertical);
    mainStackView_->setAlignment(StackView::Alignment::center);
    mainStackView_->setUserInteractionEnabled(false);
    mainStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Taken before any setter runs, so the control's initial background and the label's initial
    // text colour become the fallbacks for parts with no colour of their own.
    defaultBackground_ = backgroundColor();
    defaultText_ = titleLabel_->textColor();
}

HighlightedButton::~HighlightedButton() = default;

void HighlightedButton::setupLayout() {
    // The back image is added first, so it lies under the content stack and fills the control edge
    // to edge.
    addSubview(backImage_);
    addSubview(mainStackView_);
    constraints_ = stackConstraints(*this, *mainStackView_);
    pinEdgesToSuperview(*backImage_, {}, true);
    updateInsets();
    // Set-up does not recolour here; colours follow the first setter call or highlight change.
    LayoutConstraint::activate(constraints_);
}

void HighlightedButton::setInsets(const platform::EdgeInsets& insets) {
    insets_ = insets;
    updateInsets();
}

void HighlightedButton::updateInsets() {
    applyInsets(constraints_, insets_);
}

void HighlightedButton::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    // Unlike VerticalButton there is no set-up guard: every highlight change recolours at once.
    updateColors();
}

#define KORVANE_COLOR_SETTER(name, field)                      \
    void HighlightedButton::name(std::optional<Color> color) { \
        field = color;                                         \
        updateColors();                                        \
    }
// Each setter stores the colour (nullopt clears it) and recolours at once for the current state.
KORVANE_COLOR_SETTER(setBackgroundNormalStateColor, backgroundNormal_)
KORVANE_COLOR_SETTER(setBackgroundHighlightedStateColor, backgroundHighlighted_)
KORVANE_COLOR_SETTER(setImageTintNormalStateColor, imageNormal_)
KORVANE_COLOR_SETTER(setImageTintHighlightedStateColor, imageHighlighted_)
KORVANE_COLOR_SETTER(setTextNormalStateColor, textNormal_)
KORVANE_COLOR_SETTER(setTextHighlightedStateColor, textHighlighted_)
#undef KORVANE_COLOR_SETTER

void HighlightedButton::updateColors() {
    // Returns the colour for the current state. Example: highlighted, with a red normal colour and
    // no highlighted one, gives red at the given alpha (0.64 for the background). Not highlighted
    // and with no normal colour, it gives nullopt.
    auto pick = [this](const std::optional<Color>& normal, const std::optional<Color>& highlighted,
                       float alpha) -> std::optional<Color> {
        if (!isHighlighted()) return normal;
        if (highlighted) return highlighted;
        if (normal) return normal->withAlpha(alpha);
        return std::nullopt;
    };
    // A part without a colour for the state shows the default, so a release always undoes
    // the highlighted colour.
    auto background = pick(backgroundNormal_, backgroundHighlighted_, defaultBGHighlightedAlpha);
    setBackgroundColor(background ? background : defaultBackground_);
    // The icon tint gets the pick as it is, unset included; only background and text fall back to
    // stored defaults.
    icon_->setTintColor(pick(imageNormal_, imageHighlighted_, defaultImageHighlightedAlpha));
    titleLabel_->setTextColor(
        pick(textNormal_, textHighlighted_, defaultTextHighlightedAlpha).value_or(defaultText_));
}

}  // namespace korvane
