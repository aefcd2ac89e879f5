// A screen with what lies below it: its own folder, the kit, core's screens, the models and
// core, and the platform layers: compiles.
#include "app/avatars/avatar_model.h"
#include "app/core/config.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/dance/dance_model.h"
#include "app/screens/dance_view_controller.h"
#include "app/ui/headings.h"
#include "platform/ui/screens/view_controller.h"
