// The image layer reaching the scene layer, which it does not declare: must not compile.
#include "platform/image/image.h"
#include "platform/scene/node.h"
