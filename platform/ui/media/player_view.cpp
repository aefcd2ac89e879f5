#include "platform/ui/media/player_view.h"

#include <algorithm>

#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/media/player.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

PlayerView::PlayerView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setClipsToBounds(true);
}

PlayerView::~PlayerView() = default;

void PlayerView::setPlayer(std::shared_ptr<Player> player) {
    frames_.cancel();
    player_ = std::move(player);
    if (player_) {
        frames_ = player_->observeFrames([this] { setNeedsDisplay(); });
        updatePreferredSize();
    }
    setNeedsDisplay();
}

void PlayerView::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    setNeedsDisplay();
}

Rect PlayerView::videoRect() const {
    const Rect& box = bounds();
    if (!player_ || !player_->currentImage()) return box;
    Size size = player_->currentImage()->size();
    if (gravity_ == VideoGravity::resize || size.width <= 0 || size.height <= 0) return box;
    double sx = box.width() / size.width;
    double sy = box.height() / size.height;
    double s = gravity_ == VideoGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    Size scaled{size.width * s, size.height * s};
    return {box.midX() - scaled.width / 2, box.midY() - scaled.height / 2, scaled.width,
            scaled.height};
}

void PlayerView::draw(GraphicsContext& context, const Rect& /*rect*/) {
    if (!player_ || !player_->currentImage()) return;
    context.drawImage(*player_->currentImage(), videoRect());
}

void PlayerView::layoutSubviews() {
    updatePreferredSize();
}

void PlayerView::didMoveToWindow() {
    updatePreferredSize();
}

void PlayerView::updatePreferredSize() {
    if (!player_) return;
    double scale = window() ? window()->scale() : 2;
    player_->setPreferredPixelSize({bounds().width() * scale, bounds().height() * scale});
}

}  // namespace platform::ui
