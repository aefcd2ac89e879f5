/*
 * Checks that an address is an absolute http or https address with a host, then hands it either to
 * the desktop opener or, in tests, to a recorder.
 */
#include "platform/system/address_opener.h"

#include <cctype>

#include "platform/dispatch/main_loop.h"
#include "platform/system/desktop_opener.h"

namespace platform::system {

bool isOpenableAddress(std::string_view address) {
    std::string_view rest;
    if (address.substr(0, 7) == "http://") {
        rest = address.substr(7);
    } else if (address.substr(0, 8) == "https://") {
        rest = address.substr(8);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') return false;  // no host
    // The whole address is checked, scheme included, so a space, control byte or DEL anywhere
    // refuses it.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

Result<void> XdgAddressOpener::open(const std::string& address, Ended ended) {
    if (!isOpenableAddress(address)) return fail("Not an http or https address");
    return startDesktopOpener(address, std::move(ended));
}

Result<void> RecordingAddressOpener::open(const std::string& address, Ended ended) {
    if (!isOpenableAddress(address)) return fail("Not an http or https address");
    calls_.record("opener.open", address);
    // ended is posted to the main loop rather than called here, so it always runs later, as the
    // contract promises.
    if (ended) dispatch::main().async([ended = std::move(ended)] { ended({}); });
    return {};
}

}  // namespace platform::system
