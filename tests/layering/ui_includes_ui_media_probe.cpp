// The UI layer reaching the player, which lives in platform/ui/media, a library above it: must
// not compile, though the player's folder sits inside the UI layer's.
#include "platform/ui/view/view.h"

#include "platform/ui/media/player.h"
