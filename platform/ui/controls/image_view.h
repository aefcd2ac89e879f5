#pragma once
// ImageView: shows one image in its bounds by the view's content mode (stretch to fill, fit,
// fill and crop, or unscaled at a position). Template images (SVG icons) are drawn in the
// view's tint colour unless the image carries its own. Its intrinsic size is the image's
// size in points. Takes no touches unless user interaction is turned on (off by default).
// Main loop only.
//
//   auto icon = std::make_shared<ImageView>(catalog.image("picClear"));
//   icon->setTintColor(Color::white());

#include <optional>

#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class ImageView : public View {
  public:
    explicit ImageView(std::optional<Image> image = std::nullopt);

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);

    // Where the image lands in bounds for the current content mode.
    Rect imageRect() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;

  protected:
    void draw(GraphicsContext& context, const Rect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

  private:
    std::optional<Image> image_;
};

}  // namespace platform::ui
