/*
 * Keeps the stack's arranged views in order and, on each change to the arrangement or a setting,
 * throws away every constraint and spacer guide it made and rebuilds them all. Shown views are
 * chained along the axis from one stack edge to the other, with fixed gaps or equal spacer guides,
 * and tied to the stack across the axis by the alignment. While no shared pointer owns the stack,
 * rebuild only clears, and pending_ stays set so a later hook finishes it.
 */
#include "platform/ui/layout/stack_view.h"

#include <algorithm>

#include "platform/ui/layout/layout_guide.h"

namespace platform::ui {

// Null entries are dropped; mask translation is switched off here already, as
// insertArrangedSubview does.
StackView::StackView(std::vector<ViewPtr> arrangedSubviews) {
    for (auto& view : arrangedSubviews) {
        if (!view) continue;
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        arranged_.push_back(view);
    }
    // The subviews are added once the stack is owned (addSubview needs the owner).
}

// Either hook completes a rebuild skipped while the stack had no owner; once pending_ is cleared
// both do nothing.
void StackView::didMoveToSuperview() {
    if (pending_) rebuild();
}

void StackView::layoutSubviews() {
    if (pending_) rebuild();
}

StackView::~StackView() = default;

void StackView::addArrangedSubview(const ViewPtr& view) {
    insertArrangedSubview(view, arranged_.size());
}

void StackView::insertArrangedSubview(const ViewPtr& view, size_t index) {
    if (!view) return;
    // A view already arranged is moved: its old entry goes first, so the index counts the
    // remaining views, and an index past the end appends; e.g. [a,b,c] inserting a at 2 gives
    // [b,c,a].
    auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) arranged_.erase(it);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    arranged_.insert(arranged_.begin() + std::min(index, arranged_.size()), view);
    rebuild();
}

void StackView::removeArrangedSubview(const View* view) {
    auto it = std::find_if(arranged_.begin(), arranged_.end(),
                           [&](const ViewPtr& v) { return v.get() == view; });
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    // Its custom spacing goes too, so the address cannot carry a stale gap onto a later view.
    customSpacing_.erase(view);
    rebuild();
}

void StackView::setAxis(LayoutAxis axis) {
    axis_ = axis;
    rebuild();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    rebuild();
}

void StackView::setCustomSpacing(double spacing, const View* afterView) {
    customSpacing_[afterView] = spacing;
    rebuild();
}

double StackView::customSpacing(const View* afterView) const {
    auto it = customSpacing_.find(afterView);
    return it == customSpacing_.end() ? spacing_ : it->second;
}

void StackView::setDistribution(Distribution distribution) {
    distribution_ = distribution;
    rebuild();
}

void StackView::setAlignment(Alignment alignment) {
    alignment_ = alignment;
    rebuild();
}

void StackView::subviewVisibilityDidChange(View* subview) {
    if (std::any_of(arranged_.begin(), arranged_.end(),
                    [&](const ViewPtr& v) { return v.get() == subview; }))
        rebuild();
}

void StackView::willRemoveSubview(View* subview) {
    // A view taken out of the stack's subviews leaves the arrangement too.
    auto it = std::find_if(arranged_.begin(), arranged_.end(),
                           [&](const ViewPtr& v) { return v.get() == subview; });
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    customSpacing_.erase(subview);
    rebuild();
}

void StackView::rebuild() {
    LayoutConstraint::deactivate(constraints_);
    constraints_.clear();
    for (const auto& spacer : spacers_) removeLayoutGuide(spacer.get());
    spacers_.clear();
    if (weak_from_this().expired()) return;  // not owned yet
    pending_ = false;
    // Views from the constructor, and any that have another superview, join this stack's subviews
    // here.
    for (const auto& view : arranged_)
        if (view->superview() != this) addSubview(view);

    // Hidden views stay subviews but get no constraints, and a custom spacing after a hidden view
    // is never used, since each gap comes from the previous shown view.
    std::vector<View*> shown;
    for (const auto& view : arranged_)
        if (!view->isHidden()) shown.push_back(view.get());
    bool vertical = axis_ == LayoutAxis::vertical;
    auto add = [&](LayoutConstraintPtr c) { constraints_.push_back(std::move(c)); };

    // Along the axis.
    View* previous = nullptr;
    // Each later gap guide is made equal in size to this first one, which is what keeps all gaps
    // equal.
    std::shared_ptr<LayoutGuide> firstGap;
    for (View* view : shown) {
        // The first shown view meets the stack's top or leading edge; with nothing shown no axis
        // constraints are made.
        if (!previous) {
            add(vertical ? view->topAnchor().constraintEqualTo(topAnchor())
                         : view->leadingAnchor().constraintEqualTo(leadingAnchor()));
        } else {
            double gap = customSpacing(previous);
            if (distribution_ == Distribution::equalSpacing) {
                // Equal gaps, each at least the spacing: a guide per gap, all of one size.
                // Nothing else pulling, the gaps keep the spacing (the stack hugs its views).
                auto guide = std::make_shared<LayoutGuide>(this);
                addLayoutGuide(guide);
                spacers_.push_back(guide);
                if (vertical) {
                    add(guide->topAnchor().constraintEqualTo(previous->bottomAnchor()));
                    add(guide->bottomAnchor().constraintEqualTo(view->topAnchor()));
                    add(guide->heightAnchor().constraintGreaterThanOrEqualToConstant(gap));
                    add(guide->heightAnchor().constraintEqualToConstant(gap)->withPriority(
                        layout_priority::fittingSizeLevel));
                    // Because each guide also equals the first, all gaps reach at least the
                    // largest minimum: gaps asked for 4 and 10 both become at least 10.
                    if (firstGap)
                        add(guide->heightAnchor().constraintEqualTo(firstGap->heightAnchor()));
                } else {
                    add(guide->leadingAnchor().constraintEqualTo(previous->trailingAnchor()));
                    add(guide->trailingAnchor().constraintEqualTo(view->leadingAnchor()));
                    add(guide->widthAnchor().constraintGreaterThanOrEqualToConstant(gap));
                    add(guide->widthAnchor().constraintEqualToConstant(gap)->withPriority(
                        layout_priority::fittingSizeLevel));
                    if (firstGap)
                        add(guide->widthAnchor().constraintEqualTo(firstGap->widthAnchor()));
                }
                if (!firstGap) firstGap = guide;
            } else {
                add(vertical
                        ? view->topAnchor().constraintEqualTo(previous->bottomAnchor(), gap)
                        : view->leadingAnchor().constraintEqualTo(previous->trailingAnchor(), gap));
            }
            // fillEqually ties each later view's length to the first shown view's; with three
            // views, spacing 5 and a stack 115 long, each gets 35.
            if (distribution_ == Distribution::fillEqually)
                add(vertical ? view->heightAnchor().constraintEqualTo(shown.front()->heightAnchor())
                             : view->widthAnchor().constraintEqualTo(shown.front()->widthAnchor()));
        }
        previous = view;
    }
    // The last shown view meets the far edge, so the stack's length is its views plus gaps.
    if (previous)
        add(vertical ? previous->bottomAnchor().constraintEqualTo(bottomAnchor())
                     : previous->trailingAnchor().constraintEqualTo(trailingAnchor()));

    // Across the axis.
    using A = LayoutAttribute;
    A start = vertical ? A::leading : A::top;
    A end = vertical ? A::trailing : A::bottom;
    A middle = vertical ? A::centerX : A::centerY;
    A size = vertical ? A::width : A::height;
    auto relate = [&](LayoutItem& a, A first, LayoutRelation relation, LayoutItem& b, A second) {
        LayoutAnchor to = b.anchor(second);
        return LayoutConstraint::make(a.anchor(first), relation, &to, 1, 0);
    };
    const auto eq = LayoutRelation::equal;
    const auto le = LayoutRelation::lessThanOrEqual;
    const auto ge = LayoutRelation::greaterThanOrEqual;
    for (View* view : shown) {
        switch (alignment_) {
            case Alignment::fill:
                add(relate(*view, start, eq, *this, start));
                add(relate(*view, end, eq, *this, end));
                break;
            // leading pins the start edge and only keeps the end inside; trailing mirrors it;
            // center also keeps both edges inside.
            case Alignment::leading:
                add(relate(*view, start, eq, *this, start));
                add(relate(*view, end, le, *this, end));
                break;
            case Alignment::center:
                add(relate(*view, middle, eq, *this, middle));
                add(relate(*view, start, ge, *this, start));
                add(relate(*view, end, le, *this, end));
                break;
            case Alignment::trailing:
                add(relate(*view, end, eq, *this, end));
                add(relate(*view, start, ge, *this, start));
                break;
        }
        // At 49 the pull yields to the required edge inequalities: in a column with views 40 and
        // 60 wide, the stack must be at least 60 and settles there.
        if (alignment_ != Alignment::fill) {
            // The stack hugs its widest view across the axis unless told otherwise.
            add(relate(*this, size, eq, *view, size)
                    ->withPriority(layout_priority::fittingSizeLevel - 1));
        }
    }
    for (auto& c : constraints_) c->setIdentifier("stack");
    // All are activated together once built, and setNeedsLayout asks for a pass that solves the
    // new arrangement.
    LayoutConstraint::activate(constraints_);
    setNeedsLayout();
}

}  // namespace platform::ui
