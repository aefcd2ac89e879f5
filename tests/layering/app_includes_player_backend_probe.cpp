// The app reaching the decoder behind the player: must not compile.
#include "platform/ui/media/player.h"

#include "platform/ui/media/detail/media_decoder.h"
