#pragma once
// The two pieces the preview's dance pager is built from.
//
// DancesCollectionViewFlowLayout: a horizontal flow layout whose side content insets let the
// first and last cards come to the middle ((width − card width) ÷ 2 each), and which snaps a
// released swipe to whole cards (pagerTargetOffset: from the strip's current offset, with
// a bonus of cards for fast flicks).
//
// DancePreviewCell: a dance card: the dance's background picture (aspect fill) over black,
// a spinner while the dance is still being prepared, a thin light border, rounded corners,
// and the mute control over the whole card (a tap anywhere on the card toggles the sound
// through the control's delegate). configure() may be called from any thread: it always
// applies on a later turn of the main loop, in the order called (the last wins), fading the
// picture in and the spinner out over 0.5 s when animated.
//
// Main loop only, apart from configure().

#include <memory>
#include <optional>

#include "app/core/config.h"
#include "app/dance/parsed_dance_model.h"
#include "app/ui/collection_helpers.h"
#include "platform/ui/collection/collection_view_cell.h"
#include "platform/ui/collection/flow_layout.h"

namespace platform::ui {
class ActivityIndicatorView;
class ImageView;
}  // namespace platform::ui

namespace korvane {

class SoundControlView;

class DancesCollectionViewFlowLayout : public platform::ui::FlowLayout {
  public:
    void prepare() override;
    platform::Point targetContentOffset(platform::Point proposed,
                                        platform::Point velocity) const override;
};

class DancePreviewCell : public platform::ui::CollectionViewCell, public Registerable {
  public:
    DancePreviewCell();

    // Shows the parsed dance, or the waiting state without one (see above).
    void configure(std::optional<ParsedDanceModel> dance, bool animated);
    // configure(dance, true) unless the cell has been reused since `use` (currentUse()).
    void configureForUse(UseToken use, const ParsedDanceModel& dance);

    const std::optional<ParsedDanceModel>& danceModel() const { return danceModel_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const {
        return activityIndicator_;
    }
    const std::shared_ptr<SoundControlView>& soundView() const { return soundView_; }
    const std::shared_ptr<platform::ui::View>& borderView() const { return borderView_; }
    const std::shared_ptr<platform::ui::View>& blackView() const { return blackView_; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }

  private:
    void setup();
    void apply(const std::optional<ParsedDanceModel>& dance);
    void show(const std::optional<ParsedDanceModel>& dance, bool animated);

    Config::UI ui_ = Config::shared().ui;
    std::optional<ParsedDanceModel> danceModel_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<SoundControlView> soundView_;
    std::shared_ptr<platform::ui::View> borderView_;
    std::shared_ptr<platform::ui::View> blackView_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
};

}  // namespace korvane
