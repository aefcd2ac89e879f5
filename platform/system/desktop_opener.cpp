#include "platform/system/desktop_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::system {

Result<void> startDesktopOpener(const std::string& argument) {
    std::string program = "xdg-open";
    std::string copy = argument;
    std::vector<char*> argv{program.data(), copy.data(), nullptr};
    pid_t pid = 0;
    const int status = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (status != 0) return fail(std::string("xdg-open could not start: ") + std::strerror(status));
    std::thread([pid] {
        int ignored = 0;
        waitpid(pid, &ignored, 0);
    }).detach();
    return {};
}

}  // namespace platform::system
