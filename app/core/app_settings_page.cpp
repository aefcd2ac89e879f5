/*
 * Opens the app's config folder in the desktop's file manager, making the folder first, and logs
 * any failure to make or open it.
 */
#include "app/core/app_settings_page.h"

#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/system/folder_opener.h"

namespace korvane {

void openAppSettings(platform::system::FolderOpener& opener) {
    openAppSettings(opener, platform::storage::AppFolders::current().config);
}

void openAppSettings(platform::system::FolderOpener& opener, const std::filesystem::path& folder) {
    if (auto made = platform::storage::createFolders(folder); !made) {
        KLOG_ERROR("Settings folder not made: " + made.error().describe());
        return;
    }
    // A folder that cannot be opened returns quietly, with no log and no console line.
    if (!platform::system::isOpenableFolder(folder)) return;
    auto opened = opener.open(folder);
    if (!opened) KLOG_ERROR("Settings folder not shown: " + opened.error().describe());
    // Printed whenever the opener was asked, whether or not it succeeded.
    printConsoleLine(std::string("Settings opened: ") + (opened ? "true" : "false"));
}

}  // namespace korvane
