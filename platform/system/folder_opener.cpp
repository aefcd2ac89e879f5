#include "platform/system/folder_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::system {

bool isOpenableFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return false;
    for (unsigned char c : folder.native()) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

Result<void> XdgFolderOpener::open(const std::filesystem::path& folder) {
    if (!isOpenableFolder(folder)) return fail("Not an existing folder: " + folder.string());
    std::string program = "xdg-open";
    std::string path = folder.string();
    std::vector<char*> argv{program.data(), path.data(), nullptr};
    pid_t pid = 0;
    int status = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (status != 0) return fail(std::string("xdg-open could not start: ") + std::strerror(status));
    std::thread([pid] {
        int ignored = 0;
        waitpid(pid, &ignored, 0);
    }).detach();
    return {};
}

Result<void> RecordingFolderOpener::open(const std::filesystem::path& folder) {
    if (!isOpenableFolder(folder)) return fail("Not an existing folder: " + folder.string());
    calls_.record("folderOpener.open", folder.string());
    return {};
}

}  // namespace platform::system
