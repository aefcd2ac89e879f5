#pragma once
// openAppSettings: opens the app's own settings page, where the user changes what the app may
// use. On this desktop that page is the app's config folder, shown in the file manager: its
// settings.json names the cameras the app may use (a V4L2 device or a video file), and its
// defaults.json keeps the answers given to the app's camera and microphone prompts. A camera
// the user cannot open (a device node closed to them) is changed there, or by the device's
// owner; nothing else on the desktop grants the app a camera.
//
// The folder is made when it does not exist yet (a fresh install writes its settings there
// first). Once the desktop has been asked, the console line "Settings opened: true" says it
// took the folder, "Settings opened: false" that it could not be asked (no xdg-open); a
// folder that cannot be made or shown writes nothing.
//
// Main loop; the opener returns at once.
//
//   openAppSettings(opener);  // AppFolders::current().config

#include <filesystem>

namespace platform::system {
class FolderOpener;
}

namespace korvane {

void openAppSettings(platform::system::FolderOpener& opener);
// The same for a given folder (tests).
void openAppSettings(platform::system::FolderOpener& opener, const std::filesystem::path& folder);

}  // namespace korvane
