#pragma once
// FolderOpener: shows a folder of the app's in the desktop's file manager.
//
// Contract: `open` takes the absolute path of an existing folder and returns at once; the
// desktop shows it on its own time, and `ended` (when given) hears later, on the main loop,
// whether it did: success, or a failure saying why (the desktop's opener ended with an
// error). A relative path, a path that is not a folder, or one with control characters is
// refused with an error, nothing is run and `ended` is not called; so is an opener that cannot
// start. The real opener starts `xdg-open` with the path as its one argument, never through a
// shell, and waits for its end on a thread of its own.
//
// Thread: `open` any; `ended` runs on the main loop.
//
//   XdgFolderOpener opener;
//   if (auto shown = opener.open(folders.data / "outbox"); !shown) log(shown.error());
//
// Tests use RecordingFolderOpener, which checks the path the same way, records it and tells
// `ended` of a success.

#include <filesystem>
#include <functional>

#include "platform/base/call_recorder.h"
#include "platform/base/result.h"

namespace platform::system {

class FolderOpener {
  public:
    // How the desktop's opener ended; on the main loop.
    using Ended = std::function<void(Result<void>)>;

    virtual ~FolderOpener() = default;
    virtual Result<void> open(const std::filesystem::path& folder, Ended ended = {}) = 0;
};

// True for an absolute path of an existing folder without control characters.
bool isOpenableFolder(const std::filesystem::path& folder);

class XdgFolderOpener : public FolderOpener {
  public:
    Result<void> open(const std::filesystem::path& folder, Ended ended = {}) override;
};

// Records "folderOpener.open" with the path.
class RecordingFolderOpener : public FolderOpener {
  public:
    Result<void> open(const std::filesystem::path& folder, Ended ended = {}) override;
    const CallRecorder& calls() const { return calls_; }

  private:
    CallRecorder calls_;
};

}  // namespace platform::system
