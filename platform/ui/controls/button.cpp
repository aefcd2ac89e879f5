/*
 * Keeps titles, title colours, icons and background images per control state in maps keyed by the
 * state's raw bits. lookup resolves each one: the exact combination first, then single flags by
 * priority, then normal. Every setter and every state change ends in refresh(), which pushes the
 * resolved title, colour and icon into the label and image view and dims the icon when disabled.
 * It then marks size, layout and drawing as needing an update. layoutSubviews centres icon and
 * title as one group inside the content insets, and draw paints only the background image.
 */
#include "platform/ui/controls/button.h"

#include <algorithm>

#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/render/graphics_context.h"

namespace platform::ui {

namespace {
uint32_t key(ControlState state) {
    // Raw bits, so a combination is its own key: highlighted|selected is 1|4 = 5.
    return static_cast<uint32_t>(state);
}
}  // namespace

Button::Button(Rect frame)
    : Control(frame),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    titleLabel_->setFont(Font::system(15, FontWeight::regular));
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setTextColor(Color::white());
    imageView_->setContentMode(ContentMode::center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

Button::~Button() = default;

template <class T>
std::optional<T> Button::lookup(const std::map<uint32_t, T>& values, ControlState state) {
    // Example: disabled|selected (6) with no entry under 6 tries disabled (2), then selected (4),
    // then normal (0).
    auto found = values.find(key(state));
    if (found != values.end()) return found->second;
    // Disabled wins over highlighted and selected; then highlighted, then selected.
    for (ControlState single :
         {ControlState::disabled, ControlState::highlighted, ControlState::selected}) {
        // Flags not set in the asked state are skipped.
        if ((key(state) & key(single)) == 0) continue;
        found = values.find(key(single));
        if (found != values.end()) return found->second;
    }
    found = values.find(key(ControlState::normal));
    if (found != values.end()) return found->second;
    // Nothing set even for normal: the caller sees none.
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        titles_[key(state)] = std::move(*title);
    } else {
        titles_.erase(key(state));
    }
    refresh();
}

std::optional<std::string> Button::title(ControlState state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleColors_[key(state)] = *color;
    } else {
        titleColors_.erase(key(state));
    }
    refresh();
}

std::optional<Color> Button::titleColor(ControlState state) const {
    return lookup(titleColors_, state);
}

void Button::setImage(std::optional<Image> image, ControlState state) {
    // An empty image counts as removal, so lookup falls back to another state's icon instead of
    // showing nothing.
    if (image && !image->isEmpty()) {
        images_[key(state)] = std::move(*image);
    } else {
        images_.erase(key(state));
    }
    refresh();
}

std::optional<Image> Button::image(ControlState state) const {
    return lookup(images_, state);
}

void Button::setBackgroundImage(std::optional<Image> image, ControlState state) {
    if (image && !image->isEmpty()) {
        backgrounds_[key(state)] = std::move(*image);
    } else {
        backgrounds_.erase(key(state));
    }
    refresh();
}

std::optional<Image> Button::backgroundImage(ControlState state) const {
    return lookup(backgrounds_, state);
}

Color Button::currentTitleColor() const {
    // White when no state, normal included, has a colour.
    return titleColor(state()).value_or(Color::white());
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    // Content insets change the intrinsic size; image and title insets only move parts, so their
    // setters skip this.
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    adjustsImageWhenDisabled_ = adjusts;
    refresh();
}

void Button::setEnabled(bool enabled) {
    // Base first, so state() inside refresh already has the new flag.
    Control::setEnabled(enabled);
    refresh();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}

void Button::refresh() {
    auto title = currentTitle();
    if (titleLabel_->text() != title) titleLabel_->setText(title);
    // Hidden for none and for an empty string, the same cases titleSize reports as zero.
    titleLabel_->setHidden(!title || title->empty());
    titleLabel_->setTextColor(currentTitleColor());
    auto image = currentImage();
    if (!(imageView_->image() == image)) imageView_->setImage(image);
    imageView_->setHidden(!image);
    const bool dimmed =
        adjustsImageWhenDisabled_ && !isEnabled() && !images_.contains(key(ControlState::disabled));
    imageView_->setAlpha(dimmed ? kDisabledImageAlpha : 1.0f);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::imageSize() const {
    auto image = currentImage();
    return image ? image->size() : Size{};
}

Size Button::titleSize() const {
    auto title = currentTitle();
    if (!title || title->empty()) return {};
    // Measured by the label, so a font set directly on titleLabel counts.
    return titleLabel_->intrinsicContentSize();
}

Size Button::intrinsicContentSize() const {
    Size image = imageSize();
    Size title = titleSize();
    // Example: 24x24 icon, 60x18 title, insets 10 all round: 24+60+20 = 104 wide, 24+20 = 44 high.
    return {image.width + title.width + contentInsets_.horizontal(),
            std::max(image.height, title.height) + contentInsets_.vertical()};
}

Size Button::sizeThatFits(Size /*size*/) const {
    // The offered size is ignored; the button always asks for its intrinsic size.
    return intrinsicContentSize();
}

void Button::layoutSubviews() {
    Rect content = bounds().inset(contentInsets_);
    Size image = imageSize();
    Size title = titleSize();
    // Only the title shrinks when space runs short, never below zero; the icon keeps its width.
    title.width = std::max(0.0, std::min(title.width, content.width() - image.width));
    double total = image.width + title.width;
    bool rightToLeft = effectiveLayoutDirection() == LayoutDirection::rightToLeft;
    // The group starts half its width left of centre; right-to-left puts the title first and the
    // icon after it.
    double x = content.midX() - total / 2;
    Rect imageRect{rightToLeft ? x + title.width : x, content.midY() - image.height / 2,
                   image.width, image.height};
    Rect titleRect{rightToLeft ? x : x + image.width, content.midY() - title.height / 2,
                   title.width, title.height};
    // Insets move each part within its place: the part stays centred in its inset rectangle.
    auto place = [](Rect rect, const EdgeInsets& insets) {
        // Example: a 24-wide rect at x 10 with left inset -8 gives area 2...34, midX 18, so x
        // becomes 6: moved left by 4, half the inset.
        Rect area = rect.inset(insets);
        return Rect{area.midX() - rect.width() / 2, area.midY() - rect.height() / 2, rect.width(),
                    rect.height()};
    };
    imageView_->setFrame(place(imageRect, imageInsets_));
    titleLabel_->setFrame(place(titleRect, titleInsets_));
}

void Button::draw(GraphicsContext& context, const Rect& /*rect*/) {
    if (auto background = currentBackgroundImage()) {
        // Stretched to the full bounds, ignoring the content insets.
        context.drawImage(*background, bounds());
    }
}

}  // namespace platform::ui
