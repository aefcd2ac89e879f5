/*
 * Builds the capsule tag: a horizontal stack of an optional icon and a label, inset by the
 * configured padding, with background and text colours chosen by TagStyle. create() makes the view
 * and then lays it out; configure() fills it in and can be called again to change the text, icon
 * or style. The accessors create subviews on first use, so layout and configure always share the
 * same instances.
 */
#include "app/ui/tag_view.h"

#include "app/core/palette.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

std::shared_ptr<TagView> TagView::create() {
    auto view = std::make_shared<TagView>();
    view->setupLayout();
    return view;
}

std::shared_ptr<TagView> TagView::create(const TagModel& tag) {
    auto view = create();
    view->configure(tag);
    return view;
}

const std::shared_ptr<Label>& TagView::label() {
    if (!label_) {
        label_ = std::make_shared<Label>();
        label_->setFont(Font::system(13, FontWeight::semibold));
        label_->setTextAlignment(TextAlignment::center);
        label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return label_;
}

const std::shared_ptr<ImageView>& TagView::imageView() {
    if (!imageView_) imageView_ = std::make_shared<ImageView>();
    return imageView_;
}

const std::shared_ptr<StackView>& TagView::stackView() {
    if (!stackView_) {
        // The icon comes first, then the text, with 2 points between them; center alignment keeps
        // a short icon level with the text.
        stackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{imageView(), label()});
        stackView_->setAxis(LayoutAxis::horizontal);
        stackView_->setSpacing(2);
        stackView_->setDistribution(StackView::Distribution::equalSpacing);
        stackView_->setAlignment(StackView::Alignment::center);
    }
    return stackView_;
}

void TagView::setupLayout() {
    setClipsToBounds(true);
    const auto& stack = stackView();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack);
    // The padding comes from the app's UI config, copied when the view was constructed.
    const platform::EdgeInsets& pad = config_.tagPaddingInsetS;
    LayoutConstraint::activate({
        stack->leadingAnchor().constraintEqualTo(leadingAnchor(), pad.left),
        stack->trailingAnchor().constraintEqualTo(trailingAnchor(), -pad.right),
        stack->topAnchor().constraintEqualTo(topAnchor(), pad.top),
        stack->bottomAnchor().constraintEqualTo(bottomAnchor(), -pad.bottom),
    });
    // This is correct only if the view already has a size; layoutSubviews sets the radius again on
    // every layout.
    setCornerRadius(bounds().height() / 2);
}

// For example, a height of 24 gives a radius of 12.
void TagView::layoutSubviews() {
    View::layoutSubviews();
    // A capsule at any size.
    setCornerRadius(bounds().height() / 2);
}

void TagView::configure(const TagModel& tag) {
    label()->setText(tag.text);
    std::optional<Image> icon;
    // Whether the icon is hidden depends only on whether a name was given, not on whether the
    // image was found.
    if (tag.imageName) icon = findNamedImage(*tag.imageName);
    imageView()->setImage(icon);
    // A hidden arranged view takes no space in the stack, so a text-only tag has no gap on its
    // leading side.
    imageView()->setHidden(!tag.imageName.has_value());
    applyStyle(tag.style);
}

void TagView::applyStyle(TagStyle style) {
    // The defaults are for primary: primary colour with white text. Yellow switches to yellow with
    // black text; dark uses black at 64% alpha and keeps white text.
    Color background = Palette::primary();
    Color text = Color::white();
    switch (style) {
        case TagStyle::primary:
            break;
        case TagStyle::yellow:
            background = Palette::yellow();
            text = Palette::black();
            break;
        case TagStyle::dark:
            background = Palette::black().withAlpha(0.64f);
            break;
    }
    setBackgroundColor(background);
    label()->setTextColor(text);
    // Template icons take the text's colour.
    imageView()->setTintColor(text);
}

}  // namespace korvane
