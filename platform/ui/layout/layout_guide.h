#pragma once
// LayoutGuide: a rectangle that takes part in layout without drawing, owned by a view (the
// safe-area guide; spacers of stack views). Its frame, in the owning view's coordinates, is
// known after a layout pass. Main loop only.

#include "platform/base/geometry.h"
#include "platform/ui/layout/layout_item.h"

namespace platform::ui {

class LayoutGuide : public LayoutItem {
  public:
    enum class Kind { free, safeArea };

    explicit LayoutGuide(View* owner, Kind kind = Kind::free) : owner_(owner), kind_(kind) {}

    View* owningView() override { return owner_; }
    Kind kind() const { return kind_; }
    // In the owning view's coordinates, as of the last layout pass.
    const Rect& layoutFrame() const { return layoutFrame_; }
    void setLayoutFrame(const Rect& frame) { layoutFrame_ = frame; }

  private:
    View* owner_;
    Kind kind_;
    Rect layoutFrame_;
};

}  // namespace platform::ui
