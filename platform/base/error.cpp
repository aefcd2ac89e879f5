/*
 * Formats an error for logs: the message alone, or its domain, code and message.
 */
#include "platform/base/error.h"

namespace platform {

std::string Error::describe() const {
    if (domain.empty()) return message;
    return domain + " error " + std::to_string(code) + ": " + message;
}

}  // namespace platform
