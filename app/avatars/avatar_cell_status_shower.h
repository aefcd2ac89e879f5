#pragma once
// AvatarCellStatusShower: what the dance catalogue's hint cell shows about the user's
// newest avatar. The cell is shown when that avatar was created at or after the user last
// hid the hint ("lastTimeTapHideHintAvatar", seconds since 1970, written by the cell's
// clear button before it calls update()). It shows the ready state once the avatar is being
// downloaded or is finished, and the failed state when its creation failed. Without any
// avatar there is no hint. One shared instance, main loop only.

#include <memory>

#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"

namespace korvane {

class AvatarManager;

class AvatarCellStatusShower {
  public:
    static constexpr const char* lastTimeTapHideHintAvatarKey = "lastTimeTapHideHintAvatar";

    // Starts the store's listening and follows its records.
    static std::shared_ptr<AvatarCellStatusShower> make(
        std::shared_ptr<AvatarManager> avatarManager);

    // Subscribers get the current value at once and every value set afterwards.
    platform::reactive::Publisher<bool> showCellPublisher() const { return showCell_.publisher(); }
    bool showCell() const { return showCell_.get(); }
    platform::reactive::Publisher<bool> isReadyCellPublisher() const {
        return isReadyCell_.publisher();
    }
    bool isReadyCell() const { return isReadyCell_.get(); }
    platform::reactive::Publisher<bool> isFailedCellPublisher() const {
        return isFailedCell_.publisher();
    }
    bool isFailedCell() const { return isFailedCell_.get(); }

    // Recomputes the three flags from the store's current records and the hide time.
    void update();

  private:
    explicit AvatarCellStatusShower(std::shared_ptr<AvatarManager> avatarManager);

    platform::reactive::Published<bool> showCell_{false};
    platform::reactive::Published<bool> isReadyCell_{false};
    platform::reactive::Published<bool> isFailedCell_{false};
    const std::shared_ptr<AvatarManager> avatarManager_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
