#pragma once
// The dance catalogue's cells.
//
// DanceCell: one dance: its preview clip (looping, muted, aspect fill) in a rounded area of
// 4:3 with a thin light border, a black placeholder and a spinner until the clip is on the
// device, and the title and (upper-case) subtitle below. Its height follows its width: the
// grid only estimates it. configure(dance) asks the dance's preview producer for the clip; a
// clip that arrives for a dance the cell no longer shows (it was reused meanwhile) is
// dropped, so a reused cell never plays a stale clip. configure(none) empties the cell and
// forgets the clip it played. The screen starts and stops the clip through vc().
//
// DanceAvatarProcessingCell: the full-width banner about the user's newest avatar: in
// processing, ready, or failed (a failed avatar is never announced as ready), with a clear
// button that tells the delegate (the catalogue model) to hide the banner until a newer
// avatar comes. The cell follows the two status publishers it is given by itself.
//
// Both are registered and dequeued by their type names. Main loop only; delegates are held
// weakly.

#include <memory>
#include <optional>

#include "app/core/config.h"
#include "app/dance/dance_model.h"
#include "app/ui/collection_helpers.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/publisher.h"
#include "platform/ui/collection/collection_view_cell.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class StackView;
}  // namespace platform::ui

namespace korvane {

class DanceAvatarProcessingCellDelegate;
class HeadingView;
class VideoViewController;

class DanceCell : public platform::ui::CollectionViewCell, public Registerable {
  public:
    DanceCell();
    ~DanceCell() override;

    // Shows the dance (spinner until its clip is here), or empties the cell.
    void configure(const std::optional<DanceModel>& dance);
    void prepareForReuse() override;

    const std::optional<DanceModel>& item() const { return item_; }
    // Plays the preview; its view is the video area.
    const std::shared_ptr<VideoViewController>& vc() const { return vc_; }
    const std::shared_ptr<HeadingView>& songHeadingView() const { return songHeadingView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const {
        return activityIndicator_;
    }
    const std::shared_ptr<platform::ui::View>& blackView() const { return blackView_; }
    const std::shared_ptr<platform::ui::View>& borderView() const { return borderView_; }

  private:
    void setupLayout();
    void previewArrived(const DanceModel& dance, const std::filesystem::path& file);

    Config::UI ui_ = Config::shared().ui;
    std::optional<DanceModel> item_;
    std::shared_ptr<VideoViewController> vc_;
    std::shared_ptr<HeadingView> songHeadingView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ui::View> blackView_;
    std::shared_ptr<platform::ui::View> borderView_;
};

class DanceAvatarProcessingCell : public platform::ui::CollectionViewCell, public Registerable {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    // Binds the clear button to the cell.
    static std::shared_ptr<DanceAvatarProcessingCell> create();
    explicit DanceAvatarProcessingCell(Key);

    // Follows the newest avatar's ready and failed flags (each publisher hands over its
    // current value first); replaces what the cell followed before.
    void follow(platform::reactive::Publisher<bool> isReadyCell,
                platform::reactive::Publisher<bool> isFailedCell);
    void setDelegate(std::weak_ptr<DanceAvatarProcessingCellDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    bool isReady() const { return isReady_; }
    bool isFailed() const { return isFailed_; }
    // Shows the icon and the texts of the current state.
    void update();
    // The clear button's action: tells the delegate, when it is still there.
    void tapClear();

    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<HeadingView>& headingView() const { return headingView_; }
    const std::shared_ptr<platform::ui::Button>& clearButton() const { return clearButton_; }

  private:
    void setupLayout();
    void readyChanged(bool ready);
    void failedChanged(bool failed);

    Config::UI ui_ = Config::shared().ui;
    bool isReady_ = false;
    bool isFailed_ = false;
    std::weak_ptr<DanceAvatarProcessingCellDelegate> delegate_;
    platform::CancellableSet cancellable_;
    std::shared_ptr<platform::ui::View> imageConteinerView_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<HeadingView> headingView_;
    std::shared_ptr<platform::ui::Button> clearButton_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

}  // namespace korvane
