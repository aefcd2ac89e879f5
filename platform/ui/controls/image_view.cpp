/*
 * ImageView sizes itself to its image and paints it inside its bounds at the rectangle imageRect()
 * derives from the content mode. setImage() invalidates the intrinsic size and redraws, and draw()
 * hands the image, that rectangle and the tint colour to the graphics context.
 */
#include "platform/ui/controls/image_view.h"

#include <algorithm>

#include "platform/ui/draw/render/graphics_context.h"

namespace platform::ui {

// A non-empty image sets the frame to its size at the origin; otherwise the frame stays empty.
ImageView::ImageView(std::optional<Image> image) : View(Rect{}), image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_ && !image_->isEmpty()) setFrame({{0, 0}, image_->size()});
}

void ImageView::setImage(std::optional<Image> image) {
    // An empty image is stored as none, so intrinsicContentSize() reports no intrinsic metric for
    // it and draw() paints nothing.
    if (image && image->isEmpty()) image.reset();
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return {noIntrinsicMetric, noIntrinsicMetric};
    return image_->size();
}

Size ImageView::sizeThatFits(Size size) const {
    if (!image_) return size;
    return image_->size();
}

Rect ImageView::imageRect() const {
    const Rect& box = bounds();
    if (!image_) return box;
    Size size = image_->size();
    // Guards the divisions below against an image with zero or negative width or height.
    if (size.width <= 0 || size.height <= 0) return box;
    switch (contentMode()) {
        case ContentMode::scaleToFill:
            return box;
        case ContentMode::scaleAspectFit:
        case ContentMode::scaleAspectFill: {
            double sx = box.width() / size.width;
            double sy = box.height() / size.height;
            // Example: bounds 100 × 50, image 200 × 200 give sx 0.5 and sy 0.25. Fit takes 0.25, a
            // 50 × 50 rect at x 25. Fill takes 0.5, a 100 × 100 rect at y −25 that overflows the
            // bounds.
            double s =
                contentMode() == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            Size scaled{size.width * s, size.height * s};
            return {box.midX() - scaled.width / 2, box.midY() - scaled.height / 2, scaled.width,
                    scaled.height};
        }
        case ContentMode::center:
            return {box.midX() - size.width / 2, box.midY() - size.height / 2, size.width,
                    size.height};
        case ContentMode::top:
            return {box.midX() - size.width / 2, box.minY(), size.width, size.height};
        case ContentMode::bottom:
            return {box.midX() - size.width / 2, box.maxY() - size.height, size.width, size.height};
        case ContentMode::left:
            return {box.minX(), box.midY() - size.height / 2, size.width, size.height};
        case ContentMode::right:
            return {box.maxX() - size.width, box.midY() - size.height / 2, size.width, size.height};
    }
    // Any content mode not handled above is stretched over the bounds.
    return box;
}

void ImageView::draw(GraphicsContext& context, const Rect& /*rect*/) {
    if (!image_) return;
    context.drawImage(*image_, imageRect(), 1, tintColor());
}

}  // namespace platform::ui
