#pragma once
// FolderOpener: shows a folder of the app's in the desktop's file manager.
//
// Contract: `open` takes the absolute path of an existing folder and returns at once; the
// desktop shows it on its own time. A relative path, a path that is not a folder, or one with
// control characters is refused with an error and nothing is run. The real opener starts
// `xdg-open` with the path as its one argument, never through a shell, and does not wait.
//
// Thread: any.
//
//   XdgFolderOpener opener;
//   if (auto shown = opener.open(folders.data / "outbox"); !shown) log(shown.error());
//
// Tests use RecordingFolderOpener, which checks the path the same way and records it.

#include <filesystem>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::system {

class FolderOpener {
  public:
    virtual ~FolderOpener() = default;
    virtual Result<void> open(const std::filesystem::path& folder) = 0;
};

// True for an absolute path of an existing folder without control characters.
bool isOpenableFolder(const std::filesystem::path& folder);

class XdgFolderOpener : public FolderOpener {
  public:
    Result<void> open(const std::filesystem::path& folder) override;
};

// Records "folderOpener.open" with the path.
class RecordingFolderOpener : public FolderOpener {
  public:
    Result<void> open(const std::filesystem::path& folder) override;
    const CallRecorder& calls() const { return calls_; }

  private:
    CallRecorder calls_;
};

}  // namespace platform::system
