// The drawing library reaching a view, which sits above it: must not compile.
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/view/view.h"
