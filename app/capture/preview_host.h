#pragma once
// PreviewHost: the view that shows the camera's live picture. The camera screen adapts its
// view to this; the capture session only needs its bounds (and their changes) and a place
// for the preview layer.

#include <functional>
#include <memory>

#include "platform/base/cancellable.h"
#include "platform/capture/preview_layer.h"

namespace korvane {

class PreviewHost {
  public:
    virtual ~PreviewHost() = default;
    virtual platform::Rect bounds() const = 0;
    virtual void addPreviewLayer(std::shared_ptr<platform::capture::VideoPreviewLayer> layer) = 0;
    // Calls back on the main queue whenever the bounds change, until the handle goes.
    virtual platform::Cancellable observeBounds(std::function<void(platform::Rect)> changed) = 0;
};

}  // namespace korvane
