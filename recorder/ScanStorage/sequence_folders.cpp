/*
 * Grants each sequence folder to one holder at a time. take and tryTake map the path to one key
 * and claim it in held_; later askers on take queue in order. The first holder gets lockFolder's
 * Turn, which also locks the folder against other processes. Dropping the last copy of a Turn runs
 * Held's destructor, which drops that lock and calls release. release then hands a new lockFolder
 * result to the next waiter, or erases the entry when none waits.
 */
#include "recorder/ScanStorage/sequence_folders.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <system_error>

#include "platform/storage/file_lock.h"

namespace qv7 {

namespace fs = std::filesystem;

namespace {

// One name for each folder, however it was written ("a/b", "a/./b/").
fs::path key(const fs::path& folder) {
    // If absolute fails, the path is normalised as given. Example: "a/./b/" becomes "<cwd>/a/b/",
    // whose empty filename makes it "<cwd>/a/b".
    std::error_code error;
    fs::path name = fs::absolute(folder, error);
    if (error) name = folder;
    name = name.lexically_normal();
    if (!name.has_filename() && name.has_parent_path()) name = name.parent_path();
    return name;
}

}  // namespace

void SequenceFolders::take(const fs::path& folder, Granted granted) {
    const fs::path name = key(folder);
    {
        std::lock_guard lock(mutex_);
        // try_emplace reports whether this caller created the entry; an existing entry means a
        // holder exists, so granted runs later from release.
        auto [entry, free] = held_.try_emplace(name);
        if (!free) {
            entry->second.waiting.push_back(std::move(granted));
            return;
        }
    }
    // Outside mutex_, because a refused lock calls release, which takes mutex_ again.
    granted(lockFolder(name));
}

std::optional<SequenceFolders::Turn> SequenceFolders::tryTake(const fs::path& folder) {
    const fs::path name = key(folder);
    {
        std::lock_guard lock(mutex_);
        if (!held_.try_emplace(name).second) return std::nullopt;
    }
    auto turn = lockFolder(name);
    if (!turn) return std::nullopt;
    return *turn;
}

bool SequenceFolders::isHeld(const fs::path& folder) const {
    std::lock_guard lock(mutex_);
    return held_.contains(key(folder));
}

platform::Result<SequenceFolders::Turn> SequenceFolders::lockFolder(const fs::path& folder) {
    std::optional<platform::storage::FileLock> processLock;
    // A lock error proceeds without a cross-process lock, a false result means another process
    // holds the folder, and otherwise the lock is kept.
    if (auto locked = platform::storage::FileLock::tryAcquireFolder(folder); !locked) {
        spdlog::warn("recorder: {} cannot be locked against other processes: {}", folder.string(),
                     locked.error().message);
    } else if (!*locked) {
        // The entry is let go at once so queued waiters are not left behind a turn that never
        // existed.
        release(folder);
        return platform::fail(
            platform::Error("file", EBUSY, "another process is recording into " + folder.string()));
    } else {
        processLock = std::move(*locked);
    }
    struct Held {
        SequenceFolders* folders;
        fs::path folder;
        std::optional<platform::storage::FileLock> processLock;
        ~Held() {
            processLock.reset();  // before the next holder in this process locks it
            folders->release(folder);
        }
    };
    return Turn(new Held{this, folder, std::move(processLock)});
}

void SequenceFolders::release(const fs::path& folder) {
    Granted next;
    {
        std::lock_guard lock(mutex_);
        auto entry = held_.find(folder);
        if (entry == held_.end()) return;
        if (entry->second.waiting.empty()) {
            held_.erase(entry);
            return;
        }
        next = std::move(entry->second.waiting.front());
        entry->second.waiting.pop_front();
    }
    // Runs on the thread dropping the previous turn, after mutex_ is unlocked.
    next(lockFolder(folder));
}

SequenceFolders& processSequenceFolders() {
    // Never destroyed: turns may go while the process exits.
    static SequenceFolders* const folders = new SequenceFolders;
    return *folders;
}

}  // namespace qv7
