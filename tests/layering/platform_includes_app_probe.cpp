// A platform layer (storage) reaching up into the app: must not compile.
#include "app/core/settings.h"
#include "platform/storage/files.h"
