// A model of the dance (its own folder and core are fine) reaching up into the dance's screens:
// must not compile.
#include "app/core/config.h"
#include "app/dance/dance_model.h"
#include "app/screens/dance_view_controller.h"
