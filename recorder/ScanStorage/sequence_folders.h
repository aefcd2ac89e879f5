#pragma once
// SequenceFolders: one writer at a time for each sequence folder. A sequence store writes its
// folder (the reset that empties it, the movie and the depth stream being made, the side
// files of a finish) only while it holds the folder's Turn. In this process a store that asks
// while another holds the folder waits for its turn, and turns are given in the order they
// were asked for. Between processes the folder itself is locked (flock, nothing is made in
// it): a folder another process holds is refused at once, since nothing says when that
// process will let it go. A process that is killed lets go of its folders with it.
//
//   SequenceFolders& folders = processSequenceFolders();
//   folders.take(sequence->baseURL(), [](platform::Result<SequenceFolders::Turn> turn) {
//       if (!turn) return;  // another process writes the folder
//       ...                 // write; the next writer's turn comes when *turn goes
//   });
//
// Failures: only a folder held by another process is refused (domain "file", EBUSY). A
// folder that cannot be locked for another reason (missing, a file system without locks) is
// taken without the lock between processes, and its writes fail where they happen.
//
// Threads: any. `granted` runs once: at once on the calling thread when the folder is free,
// otherwise on the thread that lets the previous turn go, as it goes, never under the
// registry's lock. A Turn may go on any thread. The registry must outlive its turns; the
// process's one never goes.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/result.h"

namespace qv7 {

class SequenceFolders {
  public:
    // The folder is the holder's while it (or a copy) exists.
    using Turn = std::shared_ptr<void>;
    using Granted = std::function<void(platform::Result<Turn>)>;

    SequenceFolders() = default;
    SequenceFolders(const SequenceFolders&) = delete;
    SequenceFolders& operator=(const SequenceFolders&) = delete;

    // The folder's turn, now or once the holders before it let go (see above).
    void take(const std::filesystem::path& folder, Granted granted);
    // The folder's turn now; none while another holder has it, or others wait for it.
    std::optional<Turn> tryTake(const std::filesystem::path& folder);
    // Whether a holder in this process has the folder.
    bool isHeld(const std::filesystem::path& folder) const;

  private:
    struct Entry {
        std::deque<Granted> waiting;
    };
    // Makes the turn of a folder this process now holds; fails when another process holds it
    // (the folder is then let go again).
    platform::Result<Turn> lockFolder(const std::filesystem::path& folder);
    void release(const std::filesystem::path& folder);

    mutable std::mutex mutex_;
    std::map<std::filesystem::path, Entry> held_;  // the folders held, and who waits for each
};

// The process's registry.
SequenceFolders& processSequenceFolders();

}  // namespace qv7
