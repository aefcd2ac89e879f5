#pragma once
// The share panel over a screen, for any screen that offers a file: the share screen's
// finished video, the avatar list's avatar folder (developer switch).
//
// presentShareSheet covers the screen's window (its root view when it has none) with the
// share panel for `file`: the panel is modal, nothing below it (the tab bar included) takes a
// touch while it shows. The screen removes the panel when it goes away first. When the
// panel finishes it logs end_sharing with `params` (status = completed, shareType = the
// activity when completed), and after a completed "Save to Videos" it shows the
// "savedToCamera" alert on the screen if the screen is still there; `finished` runs last.
// A folder is offered without "Save to Videos" (only a movie can go to the videos). The panel
// holds the screen weakly and removes itself when finished.
//
// Main loop only.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/pe_analytics.h"

namespace platform::system {
class FolderOpener;
}
namespace platform::ui {
class Pasteboard;
class SharePanel;
class ViewController;
}  // namespace platform::ui

namespace korvane {

// What the panel's activities use besides the photo library.
struct ShareSheetServices {
    // "Open folder": shows the file's folder in the desktop's file manager.
    std::shared_ptr<platform::system::FolderOpener> folderOpener;
    // "Copy file path".
    std::shared_ptr<platform::ui::Pasteboard> pasteboard;

    // The desktop's (defined in app/composition).
    static ShareSheetServices fromApp();
};

std::shared_ptr<platform::ui::SharePanel> presentShareSheet(const std::filesystem::path& file,
                                                            const PeAnalytics::Properties& params,
                                                            platform::ui::ViewController& screen,
                                                            const ShareSheetServices& services,
                                                            std::function<void()> finished = {});

}  // namespace korvane
