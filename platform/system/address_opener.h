#pragma once
// AddressOpener: hands a web address to the desktop, which opens it in the user's browser.
//
// Contract: `open` takes an absolute http or https address and returns at once; the desktop
// opens it on its own time. Anything else (another scheme, spaces or control characters, an
// address that could read as a command-line option) is refused with an error and nothing is
// run. The real opener starts `xdg-open` with the address as its one argument, never through
// a shell, and does not wait for it.
//
// Thread: any; the opener keeps no state of its own apart from the recording stand-in's list.
//
//   XdgAddressOpener opener;
//   if (auto opened = opener.open("https://example.org/terms"); !opened) log(opened.error());
//
// Tests use RecordingAddressOpener, which checks the address the same way and records it.

#include <string>
#include <string_view>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::system {

class AddressOpener {
  public:
    virtual ~AddressOpener() = default;
    virtual Result<void> open(const std::string& address) = 0;
};

// True for an absolute http:// or https:// address with a host and no whitespace or control
// characters.
bool isOpenableAddress(std::string_view address);

// Runs `xdg-open <address>` (found on PATH) in a child process it does not wait for.
class XdgAddressOpener : public AddressOpener {
  public:
    Result<void> open(const std::string& address) override;
};

// Records "opener.open" with the address for every address it would have opened.
class RecordingAddressOpener : public AddressOpener {
  public:
    Result<void> open(const std::string& address) override;
    const CallRecorder& calls() const { return calls_; }

  private:
    CallRecorder calls_;
};

}  // namespace platform::system
