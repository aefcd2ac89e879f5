/*
 * Implements the pager's view model and three pure helpers for the pager's geometry. make() builds
 * the model on the main thread and, when a card to centre first is given, asks the shared
 * DataStore to load it straight away. That way the parse can already be under way when the pager
 * later asks for it through parsedDance(). Taps and scroll reports go to a delegate held weakly,
 * and are dropped once it is gone. Only animationStarted() may arrive off the main loop; it posts
 * itself again to the main loop before it reads the scene or writes a flag.
 */
#include "app/screens/dances_preview_view_model.h"

#include <cmath>

#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"

namespace korvane {

namespace dispatch = platform::dispatch;

std::shared_ptr<DancesPreviewViewModel> DancesPreviewViewModel::make(
    std::vector<DanceModel> items, std::optional<DanceModel> scrollToItem,
    std::shared_ptr<DataStore> dataStore, std::weak_ptr<DancesPreviewViewModelDelegate> delegate) {
    std::shared_ptr<DancesPreviewViewModel> model(new DancesPreviewViewModel(
        std::move(items), scrollToItem, std::move(dataStore), std::move(delegate)));
    // scrollToItem went to the constructor as a copy, so it is still set here, but dataStore was
    // moved, so the load goes through the model's own member.
    if (scrollToItem) model->dataStore_->load(*scrollToItem);
    return model;
}

DancesPreviewViewModel::DancesPreviewViewModel(
    std::vector<DanceModel> items, std::optional<DanceModel> scrollToItem,
    std::shared_ptr<DataStore> dataStore, std::weak_ptr<DancesPreviewViewModelDelegate> delegate)
    : items(std::move(items)),
      scrollToItem(std::move(scrollToItem)),
      dataStore_(std::move(dataStore)),
      delegate_(std::move(delegate)) {
    dispatch::assertMainThread();
}

void DancesPreviewViewModel::animationStarted(const std::string& id) {
    if (!dispatch::isMainThread()) {
        dispatch::main().async(
            platform::bindWeak(this, &DancesPreviewViewModel::animationStarted, id));
        return;
    }
    auto scene = preparedScene.get();
    // A report for a scene that has since been replaced or cleared is ignored, because only the id
    // of the scene prepared now sets the flag. A matching report writes true even when the flag is
    // already true.
    if (scene && scene->parsedDanceModel.id == id) isAnimationStarted = true;
}

void DancesPreviewViewModel::parsedDance(const DanceModel& dance,
                                         std::function<void(const ParsedDanceModel&)> completion) {
    dispatch::assertMainThread();
    dataStore_->load(dance, [completion](const std::optional<ParsedDanceModel>& parsed) {
        if (parsed && completion) completion(*parsed);
    });
}

void DancesPreviewViewModel::soundControlTapped() {
    if (auto delegate = delegate_.lock()) delegate->soundControlTapped();
}

void DancesPreviewViewModel::didScrollToDance(const DanceModel& dance) {
    if (auto delegate = delegate_.lock()) delegate->didScrollToDance(dance);
}

double pagerTargetOffset(const PagerGeometry& geometry, double velocityX) {
    const double page = geometry.itemWidth + geometry.minimumLineSpacing;
    // A page of zero or less would divide by zero below, so the offset stays where it is.
    if (page <= 0) return geometry.currentOffsetX;
    const double position = geometry.currentOffsetX / page;
    double base;
    if (velocityX == 0) {
        base = std::round(position);  // halves away from zero
    } else if (velocityX < 0) {
        base = std::floor(position);
    } else {
        base = std::ceil(position);
    }
    // Example: item 300 and spacing 20 give a page of 320; offset 500 gives position 1.5625. At
    // velocity 5 the base is ceil 2 and the bonus is round(1.5) = 2, so the target is 320 × 4 =
    // 1280 minus the inset. At velocity 4 the bonus round(1.2) = 1 is zeroed, giving 640.
    double bonus = std::round(velocityX * 0.3);
    if (std::abs(bonus) <= 1) bonus = 0;
    return page * (base + bonus) - geometry.leftContentInset;
}

double pagerSideInset(double collectionWidth, double itemWidth) {
    // Example: a 375-wide strip with 300-wide cards gives 37.5 on each side. The result is
    // negative when a card is wider than the strip.
    return (collectionWidth - itemWidth) / 2;
}

std::optional<size_t> closestCardIndex(const std::vector<double>& cardMidXs, double centerX) {
    std::optional<size_t> best;
    double bestDistance = 0;
    for (size_t index = 0; index < cardMidXs.size(); ++index) {
        const double distance = std::abs(cardMidXs[index] - centerX);
        // The !best test seeds the first card, so the starting bestDistance of 0 is never
        // compared. Strict less-than keeps the earlier index on a tie: mids 100 and 300 around
        // centre 200 give index 0.
        if (!best || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace korvane
