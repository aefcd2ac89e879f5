// A screen reaching up into the shell (start-up, the delegates): must not compile.
#include "app/dance/screens/dance_view_controller.h"
#include "app/core/shell/app_startup.h"
