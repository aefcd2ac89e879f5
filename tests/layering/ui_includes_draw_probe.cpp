// The UI layer with its own headers and the drawing library's below it: compiles.
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/draw/text/text_layout.h"
#include "platform/ui/view/view.h"
#include "platform/ui/view/view_renderer.h"
