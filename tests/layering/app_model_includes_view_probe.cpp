// A model reaching for a view: must not compile. The models and core see the platform
// layers below views only (drawing, images, media files, the scene graph...).
#include "app/dance/dance_model.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/view/view.h"
