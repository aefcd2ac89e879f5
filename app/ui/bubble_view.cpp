/*
 * Builds rounded status panels: a plain bubble, one with a two-line heading beside a progress
 * ring, and one with a short notice line. Each subclass builds its subviews lazily through
 * accessors, puts them in a horizontal row, and pins that row inside itself with shared insets.
 * Layout is done by setupLayout, which create() calls after construction.
 */
#include "app/ui/bubble_view.h"

#include "app/core/palette.h"
#include "app/ui/circle_progress.h"
#include "app/ui/headings.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

namespace {

// Shared by the notice's title and the emoji label so both render at the same size and weight.
const Font kBubbleFont = Font::system(19, FontWeight::semibold);

// Stack inside the bubble: 16 from leading, top and bottom, `trailing` from the trailing edge.
void pinStack(View& bubble, StackView& stack, const Config::UI& ui, double trailing) {
    LayoutConstraint::activate({
        stack.leadingAnchor().constraintEqualTo(bubble.leadingAnchor(), ui.horizontalInsetL),
        stack.topAnchor().constraintEqualTo(bubble.topAnchor(), ui.verticalInsetL),
        stack.trailingAnchor().constraintEqualTo(bubble.trailingAnchor(), -trailing),
        stack.bottomAnchor().constraintEqualTo(bubble.bottomAnchor(), -ui.verticalInsetL),
    });
}

// Centers the views vertically. The fill distribution hands spare width to the view with the
// lowest hugging priority, which each setupLayout lowers for its text.
std::shared_ptr<StackView> makeRow(std::vector<ViewPtr> views) {
    auto stack = std::make_shared<StackView>(std::move(views));
    stack->setAxis(LayoutAxis::horizontal);
    stack->setAlignment(StackView::Alignment::center);
    stack->setDistribution(StackView::Distribution::fill);
    return stack;
}

}  // namespace

BubbleView::BubbleView(platform::Rect frame) : View(frame) {
    setCornerRadius(panelCornerRadius);
}

// --- ProcessingBubbleView ----------------------------------------------------------------------

std::shared_ptr<ProcessingBubbleView> ProcessingBubbleView::create(platform::Rect frame) {
    // setupLayout is virtual, so it is called here after construction rather than in the
    // constructor, where overrides would not be reached.
    auto view = std::make_shared<ProcessingBubbleView>();
    view->setFrame(frame);
    view->setupLayout();
    return view;
}

const std::shared_ptr<HeadingView>& ProcessingBubbleView::headingView() {
    if (!headingView_) {
        headingView_ = HeadingView::bubbleHeading();
        headingView_->titleLabel()->setText("We generate a video");
        // No-break spaces keep "5 sec" together with its neighbours.
        headingView_->subtitleLabel()->setText("We’ll make a video in\u00A05\u00A0sec");
    }
    return headingView_;
}

const std::shared_ptr<CircleProgress>& ProcessingBubbleView::progressView() {
    if (!progressView_) {
        progressView_ = std::make_shared<CircleProgress>();
        progressView_->setLineWidth(6);
        progressView_->label()->setFont(Font::system(13, FontWeight::semibold));
    }
    return progressView_;
}

const std::shared_ptr<StackView>& ProcessingBubbleView::stackView() {
    // The first call creates the heading and ring through their accessors.
    if (!stackView_) stackView_ = makeRow({headingView(), progressView()});
    return stackView_;
}

void ProcessingBubbleView::setupLayout() {
    const auto& stack = stackView();
    // The stack joins the bubble before pinStack, because its constraints need both views in the
    // same hierarchy.
    addSubview(stack);
    progressView()->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The heading's lowered hugging lets it take the free width while the ring keeps its fixed
    // 48-point square.
    headingView()->setContentHuggingPriority(layout_priority::defaultLow, LayoutAxis::horizontal);
    setBackgroundColor(Palette::secondary());
    pinStack(*this, *stack, config_, trailingInset);
    LayoutConstraint::activate({
        progressView()->widthAnchor().constraintEqualToConstant(ringSide),
        progressView()->heightAnchor().constraintEqualToConstant(ringSide),
    });
}

// --- SimpleBubbleView --------------------------------------------------------------------------

std::shared_ptr<SimpleBubbleView> SimpleBubbleView::create(platform::Rect frame) {
    auto view = std::make_shared<SimpleBubbleView>();
    view->setFrame(frame);
    view->setupLayout();
    return view;
}

const std::shared_ptr<Label>& SimpleBubbleView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(kBubbleFont);
        titleLabel_->setTextColor(Color::white());
        titleLabel_->setTextAlignment(TextAlignment::left);
        titleLabel_->setText("Don’t close the app");
    }
    return titleLabel_;
}

const std::shared_ptr<Label>& SimpleBubbleView::emojiLabel() {
    if (!emojiLabel_) {
        emojiLabel_ = std::make_shared<Label>();
        emojiLabel_->setFont(kBubbleFont);
        emojiLabel_->setTextColor(Color::white());
        emojiLabel_->setTextAlignment(TextAlignment::left);
        emojiLabel_->setText("\U0001F52B");
    }
    return emojiLabel_;
}

const std::shared_ptr<StackView>& SimpleBubbleView::stackView() {
    // The first call creates both labels, text already set.
    if (!stackView_) stackView_ = makeRow({titleLabel(), emojiLabel()});
    return stackView_;
}

void SimpleBubbleView::setupLayout() {
    const auto& stack = stackView();
    addSubview(stack);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The title gets the spare width, so the emoji stays right after the text.
    titleLabel()->setContentHuggingPriority(layout_priority::defaultLow, LayoutAxis::horizontal);
    setBackgroundColor(Palette::secondary());
    // The trailing inset is 30 here against 28 in the processing bubble.
    pinStack(*this, *stack, config_, trailingInset);
}

}  // namespace korvane
