#pragma once
// Helpers every screen uses on views: rounding chosen corners with a mask, the standard soft
// shadow, subviews placed by constraints and centred labels. Main loop only.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/draw/gfx/bezier_path.h"
#include "platform/ui/draw/text/attributed_string.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/view/view.h"

namespace platform::ui {
class Label;
}

namespace korvane {

// Masks the view to a rounded rectangle of its current bounds with `corners` rounded. The
// mask does not follow later size changes: run it again after each layout pass.
void roundCorners(platform::ui::View& view, platform::ui::RectCorner corners, double radius);

// Opaque black at 0.8, radius 14, opacity 1, no offset; no clipping.
void addShadow(platform::ui::View& view);

// Adds each of `views` to `parent`, in order, to be placed by constraints (their autoresizing
// masks are not turned into constraints).
void addConstrainedSubviews(platform::ui::View& parent,
                            const std::vector<std::shared_ptr<platform::ui::View>>& views);

// A centred label of `text` in the system font's semibold at `size` that wraps onto as many
// lines as it needs: the capture screens' titles and explanations.
std::shared_ptr<platform::ui::Label> makeCentredLabel(const std::string& text,
                                                      platform::Color color, double size);

}  // namespace korvane
