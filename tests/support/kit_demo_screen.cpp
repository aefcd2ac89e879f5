// Included by its own folder: the UI benchmark compiles this file too, without the test tiers.
#include "kit_demo_screen.h"

#include "app/core/palette.h"
#include "app/ui/bubble_view.h"
#include "app/ui/circle_progress.h"
#include "app/ui/dotted_view.h"
#include "app/ui/headings.h"
#include "app/ui/tag_view.h"
#include "app/ui/theme_button.h"
#include "app/ui/vertical_button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/switch.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane::test {

using namespace platform::ui;
using platform::Color;
using Theme = ButtonBuilder::Theme;
using Style = ButtonBuilder::Style;

namespace {

// An icon name is looked up among the named images, and an empty title leaves the title unset, so
// icon-only buttons get no text.
std::shared_ptr<ThemeButton> themeButton(Theme theme, Style style, const std::string& title,
                                         const char* icon = nullptr) {
    auto button = ThemeButton::create();
    button->setTheme(theme);
    button->setStyle(style);
    if (icon) button->setImage(findNamedImage(icon));
    if (!title.empty()) button->setTitle(title, ControlState::normal);
    return button;
}

// A horizontal stack with centred cross-axis alignment. Distribution defaults to fill, so a spacer
// placed last takes the spare width.
std::shared_ptr<StackView> row(
    std::vector<ViewPtr> views, double spacing,
    StackView::Distribution distribution = StackView::Distribution::fill) {
    auto stack = std::make_shared<StackView>(std::move(views));
    stack->setAxis(LayoutAxis::horizontal);
    stack->setSpacing(spacing);
    stack->setAlignment(StackView::Alignment::center);
    stack->setDistribution(distribution);
    return stack;
}

// Takes what the other views of a row leave.
ViewPtr spacer() {
    auto view = std::make_shared<View>();
    // A hugging priority of 1 lets layout stretch this view before views that hug at higher
    // priorities.
    view->setContentHuggingPriority(1, LayoutAxis::horizontal);
    return view;
}

// A white semibold 15-point label, used for the switch caption and, recoloured, for the status
// line.
std::shared_ptr<Label> caption(const std::string& text) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::system(15, FontWeight::semibold));
    label->setTextColor(Color::white());
    label->setText(text);
    return label;
}

}  // namespace

KitDemoScreen makeKitDemoScreen(double width, double height,
                                std::function<void(const std::string&)> onTap) {
    KitDemoScreen screen;
    // Only root gets an explicit frame; everything inside it is placed by constraints against it.
    auto root = std::make_shared<View>(platform::Rect{0, 0, width, height});
    root->setBackgroundColor(Palette::black());
    screen.root = root;

    auto heading = HeadingView::largeHeading();
    heading->titleLabel()->setText("Kit demo");
    heading->subtitleLabel()->setText("Buttons, tags, progress and sheets of Korvane 💃");

    // Three tags followed by a spacer, so the tags keep their own widths at the leading edge.
    auto tags = row({TagView::create({"New", std::nullopt, TagStyle::primary}),
                     TagView::create({"Hot", "picTimer5s", TagStyle::yellow}),
                     TagView::create({"Preset", std::nullopt, TagStyle::dark}), spacer()},
                    8);

    auto sharing = std::make_shared<Switch>();
    sharing->setOnTintColor(Palette::primary());
    sharing->setOn(true);
    auto quiet = std::make_shared<Switch>();
    auto switches = row({caption("Enable avatar sharing"), sharing, quiet}, 12);
    // Setting the caption's hugging one step below defaultLow makes it the view that stretches,
    // which pushes the two switches to the trailing edge.
    switches->arrangedSubviews()[0]->setContentHuggingPriority(layout_priority::defaultLow - 1,
                                                               LayoutAxis::horizontal);

    auto retake = VerticalButton::create();
    retake->setTheme(Theme::secondary);
    retake->iconImageView()->setImage(findNamedImage("picRetakePhoto"));
    retake->titleLabel()->setText("Retake");
    auto flip = VerticalButton::create();
    flip->setTheme(Theme::dark);
    flip->iconImageView()->setImage(findNamedImage("picFlip"));
    flip->titleLabel()->setText("Flip");
    auto share = HighlightedButton::create();
    share->setBackgroundNormalStateColor(Palette::yellow());
    share->setTextNormalStateColor(Palette::black());
    share->setImageTintNormalStateColor(Palette::black());
    share->setInsets({16, 12, 12, 12});
    share->iconImageView()->setImage(findNamedImage("picShareVideo"));
    share->titleLabel()->setText("Share");
    share->setCornerRadius(12);
    // fillEqually gives the three buttons equal widths; their heights are tied to retake's 76
    // points further down.
    auto verticals = row({retake, flip, share}, 12, StackView::Distribution::fillEqually);

    auto ring = std::make_shared<CircleProgress>();
    ring->setProgressRate(0.5);
    auto ringBox = std::make_shared<View>();
    ringBox->addSubview(ring);
    // The ring is placed by constraints inside ringBox (48 points centred in 56), so its
    // autoresizing mask must not add constraints of its own.
    ring->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto icons = row(
        {themeButton(Theme::primary, Style::medium(Style::CornerType::circle), "", "picShot"),
         themeButton(Theme::secondary, Style::medium(Style::CornerType::circle), "", "picTrash"),
         themeButton(Theme::dark, Style::medium(Style::CornerType::circle), "", "picClear"),
         ringBox, spacer()},
        16);

    auto processing = ProcessingBubbleView::create();
    processing->progressView()->setProgressRate(0.62);
    auto notice = SimpleBubbleView::create();

    // Three dots with the second current, pinned to the top centre of an 8-point-high box, so the
    // column can stretch the box to full width without stretching the dots.
    auto dots = std::make_shared<DottedView>();
    dots->setDotsCount(3);
    dots->setCurrentIndex(1);
    dots->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto dotsBox = std::make_shared<View>();
    dotsBox->addSubview(dots);

    auto status = caption("Nothing tapped yet");
    // Same caption style, dimmed to 64% alpha and centred.
    status->setTextColor(Color::white().withAlpha(0.64f));
    status->setTextAlignment(TextAlignment::center);
    screen.status = status;

    auto secondary = themeButton(Theme::secondary, Style::small(), "Later");
    auto dark = themeButton(Theme::dark, Style::small(), "Skip");
    auto smalls = row({secondary, dark}, 12, StackView::Distribution::fillEqually);
    auto primary = themeButton(Theme::primary, Style::large(), "Continue");
    screen.continueButton = primary;
    // The action holds the label only weakly; once the label is gone, the text update is skipped.
    std::weak_ptr<Label> weakStatus = status;
    primary->addAction(ControlEvent::touchUpInside, [weakStatus, onTap] {
        if (auto label = weakStatus.lock()) label->setText("Tapped Continue");
        // onTap is optional, and an empty function is not called.
        if (onTap) onTap("Continue");
    });

    auto column = std::make_shared<StackView>(
        std::vector<ViewPtr>{heading, tags, switches, verticals, icons, processing, notice, dotsBox,
                             status, smalls, primary});
    column->setAxis(LayoutAxis::vertical);
    column->setSpacing(16);
    column->setAlignment(StackView::Alignment::fill);
    // Puts 24 points after the heading instead of the column's 16.
    column->setCustomSpacing(24, heading.get());
    // Only the column's leading, trailing and top edges are pinned to root. Its bottom is left
    // free, so its height comes from its contents.
    column->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(column);

    // The trailing constant is -16 because it is measured from root's trailing edge back toward
    // the column. The remaining constraints fix sizes that the stacks would otherwise take from
    // content.
    LayoutConstraint::activate({
        column->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        column->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        column->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor(), 8),
        primary->heightAnchor().constraintEqualToConstant(56),
        secondary->heightAnchor().constraintEqualToConstant(40),
        retake->heightAnchor().constraintEqualToConstant(76),
        share->heightAnchor().constraintEqualTo(retake->heightAnchor()),
        flip->heightAnchor().constraintEqualTo(retake->heightAnchor()),
        ringBox->widthAnchor().constraintEqualToConstant(56),
        ringBox->heightAnchor().constraintEqualToConstant(56),
        ring->widthAnchor().constraintEqualToConstant(48),
        ring->heightAnchor().constraintEqualToConstant(48),
        ring->centerXAnchor().constraintEqualTo(ringBox->centerXAnchor()),
        ring->centerYAnchor().constraintEqualTo(ringBox->centerYAnchor()),
        dotsBox->heightAnchor().constraintEqualToConstant(8),
        dots->centerXAnchor().constraintEqualTo(dotsBox->centerXAnchor()),
        dots->topAnchor().constraintEqualTo(dotsBox->topAnchor()),
    });
    // Gives each icon button 44 × 44; of the row's five arranged views, that leaves out only the
    // ring box and the spacer.
    for (const ViewPtr& icon : icons->arrangedSubviews()) {
        // The ring has its box; the spacer takes what is left.
        if (icon == ringBox || icon == icons->arrangedSubviews().back()) continue;
        LayoutConstraint::activate({
            icon->widthAnchor().constraintEqualToConstant(44),
            icon->heightAnchor().constraintEqualToConstant(44),
        });
    }
    // The screen carries root, the Continue button and the status label, so a test can tap and
    // read back without walking the view tree.
    return screen;
}

}  // namespace korvane::test
