// A model reaching up into the app's UI kit: must not compile.
#include "app/engagement/settings_items.h"
#include "app/ui/headings.h"
