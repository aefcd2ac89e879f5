// The app reaching the scene layer's GL backend behind the offscreen renderer: must not compile.
#include "platform/scene/offscreen_renderer.h"
#include "platform/scene/render/gl_context.h"
