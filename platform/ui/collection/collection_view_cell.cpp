/*
 * Builds a cell from a content view that fills its frame, with optional background views behind
 * it. Selection and highlight only toggle whether the selected background is shown, and
 * prepareForReuse resets both and advances the use token.
 */
#include "platform/ui/collection/collection_view_cell.h"

#include "platform/ui/layout/layout_priority.h"

namespace platform::ui {

CollectionViewCell::CollectionViewCell(Rect frame) : View(frame) {
    contentView_ = std::make_shared<View>(Rect{{0, 0}, frame.size});
    addSubview(contentView_);
}

CollectionViewCell::~CollectionViewCell() = default;

void CollectionViewCell::setBackgroundView(ViewPtr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts the background behind the content and the selected background.
        insertSubview(backgroundView_, 0);
    }
}

void CollectionViewCell::setSelectedBackgroundView(ViewPtr view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(bounds());
        // Placed below the content and above the index-0 background.
        insertSubviewBelow(selectedBackgroundView_, contentView_.get());
    }
    updateBackgrounds();
}

void CollectionViewCell::updateBackgrounds() {
    // Shown while the cell is selected or highlighted.
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    updateBackgrounds();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateBackgrounds();
}

void CollectionViewCell::prepareForReuse() {
    // Tokens handed out before this call now fail isCurrentUse.
    ++use_;
    selected_ = false;
    highlighted_ = false;
    updateBackgrounds();
    // Undoes the hiding done when the cell was pooled.
    setHidden(false);
}

Size CollectionViewCell::preferredLayoutSize(Size proposed, bool fitWidth, bool fitHeight) {
    if (!fitWidth && !fitHeight) return proposed;
    // A fitted axis gets target 0 at fitting priority, and the fixed axis is required. Proposed
    // 320×44 fitting height gives target 320×0, and the result keeps width 320 with the fitted
    // height.
    Size target{fitWidth ? 0 : proposed.width, fitHeight ? 0 : proposed.height};
    Size fitted = contentView_->systemLayoutSizeFitting(
        target, fitWidth ? layout_priority::fittingSizeLevel : layout_priority::required,
        fitHeight ? layout_priority::fittingSizeLevel : layout_priority::required);
    return {fitWidth ? fitted.width : proposed.width, fitHeight ? fitted.height : proposed.height};
}

void CollectionViewCell::layoutSubviews() {
    placeContent();
}

void CollectionViewCell::placeContent() {
    Rect b{{0, 0}, bounds().size};
    contentView_->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
}

}  // namespace platform::ui
