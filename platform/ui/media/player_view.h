#pragma once
// PlayerView: shows the pictures of a Player, without controls, by its video gravity: fit
// inside the bounds (the default), fill them and crop, or stretch. Nothing shows (the
// background colour, clear by default) before the first picture, without a player, or when
// the player's item cannot be played. It asks the player to decode at its own size in
// pixels, and a picture of the size it is shown at is drawn pixel for pixel (moved by less
// than a pixel onto the surface's pixels), not filtered. Takes no touches. Main loop only.
//
//   auto view = std::make_shared<PlayerView>();
//   view->setVideoGravity(VideoGravity::resizeAspectFill);
//   view->setPlayer(player);

#include <memory>
#include <optional>

#include "platform/base/cancellable.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class Player;

enum class VideoGravity { resizeAspect, resizeAspectFill, resize };

class PlayerView : public View {
  public:
    explicit PlayerView(Rect frame = {});
    ~PlayerView() override;

    const std::shared_ptr<Player>& player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player);

    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);

    // Where the current picture lands in bounds (bounds when there is none).
    Rect videoRect() const;

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

  private:
    // Where a movie of `size` lands in bounds by the gravity.
    Rect rectFor(Size size) const;
    void updatePreferredSize();

    std::shared_ptr<Player> player_;
    Cancellable frames_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    std::optional<Size> preferredPixels_;  // what the player was last asked for
};

}  // namespace platform::ui
