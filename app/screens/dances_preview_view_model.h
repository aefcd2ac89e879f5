#pragma once
// DancesPreviewViewModel: the state of the preview's dance pager: the cards (the dances of
// the catalogue section the user came from), the card to centre first, the prepared scene
// to stage over the centred card, the mute state, and two flags that report the staging
// back to the preview model: isAnimationAdded (a scene has been staged) and
// isAnimationStarted (the staged dance (re)started; every report publishes, even true over
// true). Neither flag is ever reset.
//
// Thread: main loop. animationStarted() may be called from the thread that runs the scene's
// animation events: it hops to the main loop before it reads the scene or writes a flag.
//
// The pager's snapping is a pure function, pagerTargetOffset(), below.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dance/dance_model.h"
#include "app/dance/data_store.h"
#include "app/dance/prepared_scene.h"
#include "platform/reactive/published.h"

namespace korvane {

// What the pager tells the preview model.
class DancesPreviewViewModelDelegate {
  public:
    virtual ~DancesPreviewViewModelDelegate() = default;
    // The dance now centred, once the strip has come to rest.
    virtual void didScrollToDance(const DanceModel& dance) = 0;
    // A card's mute control was tapped.
    virtual void soundControlTapped() = 0;
};

class DancesPreviewViewModel : public std::enable_shared_from_this<DancesPreviewViewModel> {
  public:
    // Starts loading `scrollToItem` into the store at once.
    static std::shared_ptr<DancesPreviewViewModel> make(
        std::vector<DanceModel> items, std::optional<DanceModel> scrollToItem,
        std::shared_ptr<DataStore> dataStore,
        std::weak_ptr<DancesPreviewViewModelDelegate> delegate);

    platform::reactive::Published<std::vector<DanceModel>> items;
    platform::reactive::Published<std::optional<DanceModel>> scrollToItem;
    platform::reactive::Published<std::optional<PreparedScene>> preparedScene;
    platform::reactive::Published<bool> isVideoMuted{false};
    platform::reactive::Published<bool> isAnimationAdded{false};
    platform::reactive::Published<bool> isAnimationStarted{false};

    const std::shared_ptr<DataStore>& dataStore() const { return dataStore_; }

    // The staged dance with this id (re)started: isAnimationStarted is set when it is still
    // the scene to show. Any thread.
    void animationStarted(const std::string& id);
    // Calls the completion with the parsed dance: before returning when the store has it,
    // else once it is prepared; a dance that fails to prepare calls nothing.
    void parsedDance(const DanceModel& dance,
                     std::function<void(const ParsedDanceModel&)> completion);
    // A card's mute control: told to the delegate, when it is still there.
    void soundControlTapped();
    // The strip came to rest on this dance: told to the delegate.
    void didScrollToDance(const DanceModel& dance);

  private:
    DancesPreviewViewModel(std::vector<DanceModel> items, std::optional<DanceModel> scrollToItem,
                           std::shared_ptr<DataStore> dataStore,
                           std::weak_ptr<DancesPreviewViewModelDelegate> delegate);

    std::shared_ptr<DataStore> dataStore_;
    std::weak_ptr<DancesPreviewViewModelDelegate> delegate_;
};

// The pager's geometry as its flow layout sees it.
struct PagerGeometry {
    double itemWidth = 0;
    double minimumLineSpacing = 0;
    double currentOffsetX = 0;  // the strip's content offset now
    double leftContentInset = 0;
};

// Where a released swipe comes to rest (x): whole cards from the CURRENT offset (the
// proposed one is not used), rounded to the nearest card at rest (halves away from zero),
// down when moving left and up when moving right, plus a bonus of round(velocity × 0.3)
// cards for flicks whose bonus is beyond ±1. Not clamped: the strip's own limits apply.
// Velocity in points per millisecond.
double pagerTargetOffset(const PagerGeometry& geometry, double velocityX);

// The side inset that lets the first and last cards come to the centre.
double pagerSideInset(double collectionWidth, double itemWidth);

// The card nearest the centre among the visible ones, in the order given: the first of
// equal distances wins. None for no card.
std::optional<size_t> closestCardIndex(const std::vector<double>& cardMidXs, double centerX);

}  // namespace korvane
