/*
 * Draws a horizontal row of circular page dots inside a stack view pinned to all four edges.
 * setDotsCount rebuilds the dots and then colours them, while the colour and index setters only
 * recolour. updateSelectedDot paints every arranged dot in the unselected colour and then paints
 * the one at currentIndex_ in the selected colour, so the setters can be called in any order and
 * give the same result.
 */
#include "app/ui/dotted_view.h"

#include "platform/ui/layout/stack_view.h"

namespace korvane {

using namespace platform::ui;

// The stack is made and configured here, before setup() adds it as a subview and pins it.
DottedView::DottedView(platform::Rect frame) : View(frame) {
    stackView_ = std::make_shared<StackView>();
    stackView_->setAxis(LayoutAxis::horizontal);
    stackView_->setSpacing(dotSpacing);
    stackView_->setAlignment(StackView::Alignment::center);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    setup();
}

void DottedView::setup() {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
    // Without this, the stack's frame would fight the four edge constraints below.
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stackView_);
    LayoutConstraint::activate({
        stackView_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        stackView_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        stackView_->bottomAnchor().constraintEqualTo(bottomAnchor()),
        stackView_->topAnchor().constraintEqualTo(topAnchor()),
    });
}

void DottedView::setSelectedDotColor(platform::Color color) {
    selectedDotColor_ = color;
    updateSelectedDot();
}

void DottedView::setNotSelectedDotColor(platform::Color color) {
    notSelectedDotColor_ = color;
    updateSelectedDot();
}

void DottedView::setDotsCount(int count) {
    dotsCount_ = count;
    setupDots();
}

void DottedView::setCurrentIndex(int index) {
    currentIndex_ = index;
    updateSelectedDot();
}

void DottedView::setupDots() {
    // Copy: removing a view from its superview changes the arranged list.
    auto old = stackView_->arrangedSubviews();
    for (const ViewPtr& dot : old) {
        stackView_->removeArrangedSubview(dot.get());
        dot->removeFromSuperview();
    }
    // A zero or negative count leaves the row empty, so there is nothing to colour.
    if (dotsCount_ <= 0) return;
    for (int i = 0; i < dotsCount_; ++i) {
        auto dot = std::make_shared<View>();
        dot->setTranslatesAutoresizingMaskIntoConstraints(false);
        dot->setClipsToBounds(true);
        // Half of the 8-point side gives a 4-point radius, which turns each square into a circle.
        dot->setCornerRadius(dotSize / 2);
        stackView_->addArrangedSubview(dot);
        LayoutConstraint::activate({
            dot->widthAnchor().constraintEqualToConstant(dotSize),
            dot->heightAnchor().constraintEqualToConstant(dotSize),
        });
    }
    updateSelectedDot();
}

void DottedView::updateSelectedDot() {
    const auto& dots = stackView_->arrangedSubviews();
    for (const ViewPtr& dot : dots) dot->setBackgroundColor(notSelectedDotColor_);
    // An index outside the dots, such as 3 with three dots or -1, leaves every dot unselected.
    if (currentIndex_ >= 0 && currentIndex_ < static_cast<int>(dots.size())) {
        dots[static_cast<size_t>(currentIndex_)]->setBackgroundColor(selectedDotColor_);
    }
}

}  // namespace korvane
