// The net layer with what it declares, directly (storage, image) and through them (base,
// dispatch, reactive): compiles.
#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/image/image.h"
#include "platform/net/http_client.h"
#include "platform/reactive/publisher.h"
#include "platform/storage/files.h"
