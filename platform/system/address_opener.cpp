#include "platform/system/address_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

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
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

Result<void> XdgAddressOpener::open(const std::string& address) {
    if (!isOpenableAddress(address)) return fail("Not an http or https address");
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    int status = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (status != 0) return fail(std::string("xdg-open could not start: ") + std::strerror(status));
    // Reap the child when it ends so that it leaves no zombie behind.
    std::thread([pid] {
        int ignored = 0;
        waitpid(pid, &ignored, 0);
    }).detach();
    return {};
}

Result<void> RecordingAddressOpener::open(const std::string& address) {
    if (!isOpenableAddress(address)) return fail("Not an http or https address");
    calls_.record("opener.open", address);
    return {};
}

}  // namespace platform::system
