#include "platform/ui/media/player_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/media/player.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

// `rect` moved and sized by less than a pixel of the surface, so that each pixel of a
// picture of `pixels` covers one pixel there: a picture decoded at the size it is shown at
// (up to rounding) is then copied, not filtered again. `rect` itself for any other picture
// or a rotated or mirrored context.
Rect onWholePixels(const GraphicsContext& context, const Rect& rect, Size pixels) {
    const AffineTransform toSurface = context.currentTransform();
    const double scale = context.scale();
    if (toSurface.b != 0 || toSurface.c != 0 || toSurface.a <= 0 || toSurface.d <= 0) return rect;
    const double sx = toSurface.a * scale, sy = toSurface.d * scale;  // pixels a point
    if (std::abs(rect.width() * sx - pixels.width) > 1 ||
        std::abs(rect.height() * sy - pixels.height) > 1)
        return rect;
    const double left = std::round((toSurface.a * rect.x() + toSurface.tx) * scale);
    const double top = std::round((toSurface.d * rect.y() + toSurface.ty) * scale);
    return {(left / scale - toSurface.tx) / toSurface.a, (top / scale - toSurface.ty) / toSurface.d,
            pixels.width / sx, pixels.height / sy};
}

}  // namespace

PlayerView::PlayerView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setClipsToBounds(true);
}

PlayerView::~PlayerView() = default;

void PlayerView::setPlayer(std::shared_ptr<Player> player) {
    frames_.cancel();
    player_ = std::move(player);
    preferredPixels_.reset();
    if (player_) {
        frames_ = player_->observeFrames([this] {
            updatePreferredSize();  // the movie's shape is known from its first picture on
            setNeedsDisplay();
        });
        updatePreferredSize();
    }
    setNeedsDisplay();
}

void PlayerView::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    updatePreferredSize();
    setNeedsDisplay();
}

Rect PlayerView::videoRect() const {
    if (!player_ || !player_->currentImage()) return bounds();
    // The movie's own shape: its pictures may be scaled to a size a pixel off it.
    const auto& item = player_->currentItem();
    const Size presented = item ? item->presentationSize() : Size{};
    return rectFor(presented.width > 0 && presented.height > 0 ? presented
                                                               : player_->currentImage()->size());
}

Rect PlayerView::rectFor(Size size) const {
    const Rect& box = bounds();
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
    const Image& picture = *player_->currentImage();
    const Size pixels{picture.size().width * picture.scale(),
                      picture.size().height * picture.scale()};
    context.drawImage(picture, onWholePixels(context, videoRect(), pixels));
}

void PlayerView::layoutSubviews() {
    updatePreferredSize();
}

void PlayerView::didMoveToWindow() {
    updatePreferredSize();
}

void PlayerView::updatePreferredSize() {
    if (!player_) return;
    const double scale = window() ? window()->scale() : 2;
    // The pictures are decoded at the size they are drawn at: the movie fitted into the
    // bounds, or the bounds for the other gravities (it covers them).
    const auto& item = player_->currentItem();
    const Size presented = item ? item->presentationSize() : Size{};
    const Rect shown = gravity_ == VideoGravity::resizeAspect ? rectFor(presented) : bounds();
    const Size pixels{shown.width() * scale, shown.height() * scale};
    if (pixels == preferredPixels_) return;
    preferredPixels_ = pixels;
    player_->setPreferredPixelSize(pixels);
}

}  // namespace platform::ui
