// Core reaching for a view layer above platform_ui: must not compile.
#include "app/core/config.h"
#include "platform/ui/media/player.h"
