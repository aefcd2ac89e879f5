// The app with the public headers of the layers whose backends the probes above keep from it:
// compiles.
#include "platform/media/movie_reader.h"
#include "platform/media/movie_writer.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/ui/media/player.h"
#include "platform/ui/scene/scene_view.h"
#include "platform/ui/view/view.h"
