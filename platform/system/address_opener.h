#pragma once
// AddressOpener: hands a web address to the desktop, which opens it in the user's browser.
//
// Contract: `open` takes an absolute http or https address and returns at once; the desktop
// opens it on its own time, and `ended` (when given) hears later, on the main loop, whether
// it did: success, or a failure saying why (the desktop's opener ended with an error). Anything
// else (another scheme, spaces or control characters, an address that could read as a
// command-line option) is refused with an error, nothing is run and `ended` is not called;
// so is an opener that cannot start. The real opener starts `xdg-open` with the address as its
// one argument, never through a shell, and waits for its end on a thread of its own.
//
// Thread: `open` any; `ended` runs on the main loop. The opener keeps no state of its own
// apart from the recording stand-in's list.
//
//   XdgAddressOpener opener;
//   auto opened = opener.open("https://example.org/terms",
//                             platform::bindWeak(this, &Page::browserEnded));
//   if (!opened) log(opened.error());
//
// Tests use RecordingAddressOpener, which checks the address the same way, records it and
// tells `ended` of a success.

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::system {

class AddressOpener {
  public:
    // How the desktop's opener ended; on the main loop.
    using Ended = std::function<void(Result<void>)>;

    virtual ~AddressOpener() = default;
    virtual Result<void> open(const std::string& address, Ended ended = {}) = 0;
};

// True for an absolute http:// or https:// address with a host and no whitespace or control
// characters.
bool isOpenableAddress(std::string_view address);

// Runs `xdg-open <address>` (found on PATH) in a child process, waited for on a thread.
class XdgAddressOpener : public AddressOpener {
  public:
    Result<void> open(const std::string& address, Ended ended = {}) override;
};

// Records "opener.open" with the address for every address it would have opened.
class RecordingAddressOpener : public AddressOpener {
  public:
    Result<void> open(const std::string& address, Ended ended = {}) override;
    const CallRecorder& calls() const { return calls_; }

  private:
    CallRecorder calls_;
};

}  // namespace platform::system
