/*
 * Gives each layout item a process-unique id and the shared handle its anchors refer to.
 */
#include "platform/ui/layout/layout_item.h"

#include "platform/ui/layout/layout_constraint.h"

namespace platform::ui {

namespace {
uint64_t nextLayoutId = 1;  // main loop only
}

LayoutItem::LayoutItem()
    : layoutId_(nextLayoutId++), handle_(std::make_shared<LayoutItem*>(this)) {}

LayoutItem::~LayoutItem() = default;

}  // namespace platform::ui
