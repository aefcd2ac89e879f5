#pragma once
// FileLock: an advisory lock on a file (flock), held for as long as the object lives. Two
// processes that take the lock of the same file take turns; the file itself is created
// when missing, never written and never removed (removing it would let a third process
// lock a new file while the second still holds the old one). The lock goes with the
// process, so one that is killed never leaves it held.
//
// One owner at a time; move it to hand it over. Failures are values (domain "file", the
// errno as code).
//
//   auto lock = FileLock::tryAcquire(folder / ".production-lock");
//   if (!lock) return fail(lock.error());        // the file cannot be had
//   if (!*lock) { /* another process holds it: wait and try again */ }
//
//   auto held = FileLock::acquire(folder / ".index-lock");   // waits for its turn
//
// A folder can be locked itself (tryAcquireFolder), with no file made in it: for a folder
// whose entries are all someone's data (a folder that is archived or emptied whole).

#include <filesystem>
#include <optional>

#include "platform/base/result.h"

namespace platform::storage {

class FileLock {
  public:
    // Takes the lock when it is free; none when another holder has it. The folder must exist.
    static Result<std::optional<FileLock>> tryAcquire(const std::filesystem::path& file);
    // Takes the lock, waiting while another holder has it; for short critical sections only
    // (a holder that never lets go makes this wait for ever). The folder must exist.
    static Result<FileLock> acquire(const std::filesystem::path& file);
    // Takes the lock of the folder itself when it is free; none when another holder has it.
    // The folder must exist; nothing is created in it.
    static Result<std::optional<FileLock>> tryAcquireFolder(const std::filesystem::path& folder);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform::storage
