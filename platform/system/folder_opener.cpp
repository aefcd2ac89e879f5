/*
 * Checks a folder path before handing it to the desktop opener. The test opener records the path
 * and reports success on the main loop without running anything.
 */
#include "platform/system/folder_opener.h"

#include <string>
#include <system_error>

#include "platform/dispatch/main_loop.h"
#include "platform/system/desktop_opener.h"

namespace platform::system {

bool isOpenableFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return false;
    // Any byte below 0x20, or 0x7f, refuses the path, so a name containing a newline fails even
    // when that folder exists.
    for (unsigned char c : folder.native()) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    return std::filesystem::is_directory(folder, error);
}

Result<void> XdgFolderOpener::open(const std::filesystem::path& folder, Ended ended) {
    if (!isOpenableFolder(folder)) return fail("Not an existing folder: " + folder.string());
    return startDesktopOpener(folder.string(), std::move(ended));
}

Result<void> RecordingFolderOpener::open(const std::filesystem::path& folder, Ended ended) {
    if (!isOpenableFolder(folder)) return fail("Not an existing folder: " + folder.string());
    calls_.record("folderOpener.open", folder.string());
    if (ended) dispatch::main().async([ended = std::move(ended)] { ended({}); });
    return {};
}

}  // namespace platform::system
