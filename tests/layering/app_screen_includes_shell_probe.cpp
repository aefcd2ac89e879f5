// A screen reaching up into the shell (start-up, the delegates): must not compile.
#include "app/core/shell/app_startup.h"
#include "app/screens/dance_view_controller.h"
