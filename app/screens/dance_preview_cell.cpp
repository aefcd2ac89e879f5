/*
 * Lays out the preview's dance pager and fills its cards. The flow layout pads the strip on both
 * sides in prepare(), and it replaces the platform's proposed resting offset with one computed
 * from the current offset and the horizontal release speed. Each card builds its layers once and
 * starts in the waiting state. Every configure() goes through the main loop into show(), which
 * runs apply() either inside an animation or directly; apply() is the only place that sets the
 * picture, the spinner and danceModel_.
 */
#include "app/screens/dance_preview_cell.h"

#include "app/core/palette.h"
#include "app/screens/dances_preview_view_model.h"
#include "app/ui/sound_control_view.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

// --- DancesCollectionViewFlowLayout --------------------------------------------------------

void DancesCollectionViewFlowLayout::prepare() {
    if (auto* view = collectionView()) {
        // The insets are recomputed on every layout pass and set before the base class prepares,
        // so a change of bounds or card width re-centres the first and last cards.
        const double side = pagerSideInset(view->bounds().width(), itemSize().width);
        view->setContentInset({0, side, 0, side});
    }
    FlowLayout::prepare();
}

platform::Point DancesCollectionViewFlowLayout::targetContentOffset(
    platform::Point proposed, platform::Point velocity) const {
    auto* view = collectionView();
    if (!view) return FlowLayout::targetContentOffset(proposed, velocity);
    PagerGeometry geometry;
    geometry.itemWidth = itemSize().width;
    geometry.minimumLineSpacing = minimumLineSpacing();
    geometry.currentOffsetX = view->contentOffset().x;
    geometry.leftContentInset = view->contentInset().left;
    // The proposed x is discarded, so snapping starts from where the strip is now rather than
    // where momentum would carry it; y keeps the proposed value.
    return {pagerTargetOffset(geometry, velocity.x), proposed.y};
}

// --- DancePreviewCell ----------------------------------------------------------------------

DancePreviewCell::DancePreviewCell() {
    activityIndicator_ =
        std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::medium);
    activityIndicator_->setColor(Color::white());
    activityIndicator_->setHidesWhenStopped(true);
    soundView_ = SoundControlView::create();
    borderView_ = std::make_shared<View>();
    borderView_->setBackgroundColor(Color::clear());
    borderView_->setBorderColor(Color::white().withAlpha(0.16f));
    borderView_->setBorderWidth(1);
    borderView_->setCornerRadius(ui_.cornerRadiusM);
    blackView_ = std::make_shared<View>();
    blackView_->setBackgroundColor(Palette::black());
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    setup();
}

void DancePreviewCell::setup() {
    auto& content = contentView();
    // The list order is the stacking order: black at the bottom, then the picture, the border, the
    // mute control covering the card, and the spinner on top.
    addConstrainedSubviews(content,
                           {blackView_, imageView_, borderView_, soundView_, activityIndicator_});
    content.setClipsToBounds(true);
    content.setCornerRadius(ui_.cornerRadiusM);
    setBackgroundColor(Color::clear());
    // Everything except the spinner fills the card; the spinner is centred on the picture instead.
    for (const ViewPtr& view :
         std::vector<ViewPtr>{soundView_, blackView_, borderView_, imageView_})
        pinEdgesToSuperview(*view);
    LayoutConstraint::activate({
        activityIndicator_->centerXAnchor().constraintEqualTo(imageView_->centerXAnchor()),
        activityIndicator_->centerYAnchor().constraintEqualTo(imageView_->centerYAnchor()),
    });
    // A fresh cell shows the spinner over black until its first configure arrives.
    apply(std::nullopt);
}

void DancePreviewCell::configure(std::optional<ParsedDanceModel> dance, bool animated) {
    // This defers even on the main thread, so two calls in a row apply in order and the second one
    // wins.
    platform::dispatch::main().async(
        platform::bindWeak(this, &DancePreviewCell::show, std::move(dance), animated));
}

void DancePreviewCell::configureForUse(UseToken use, const ParsedDanceModel& dance) {
    // A stale token means the cell now shows another dance, so the late result is dropped.
    if (isCurrentUse(use)) configure(dance, true);
}

void DancePreviewCell::show(const std::optional<ParsedDanceModel>& dance, bool animated) {
    if (animated) {
        animate(0.5, [&] { apply(dance); });
    } else {
        apply(dance);
    }
}

void DancePreviewCell::apply(const std::optional<ParsedDanceModel>& dance) {
    danceModel_ = dance;
    if (!dance) {
        imageView_->setImage(std::nullopt);
        imageView_->setAlpha(0);
        activityIndicator_->setAlpha(1);
        activityIndicator_->startAnimating();
        return;
    }
    // With an empty backgroundImage, the picture is cleared but still made opaque and the spinner
    // is stopped, so a parsed dance without a picture shows plain black instead of the spinner.
    if (dance->backgroundImage.empty()) {
        imageView_->setImage(std::nullopt);
    } else {
        imageView_->setImage(Image::fromBitmap(dance->backgroundImage));
    }
    imageView_->setAlpha(1);
    activityIndicator_->setAlpha(0);
    activityIndicator_->stopAnimating();
}

}  // namespace korvane
