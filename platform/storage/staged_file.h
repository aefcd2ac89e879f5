#pragma once
// StagedFile: a file written whole or not at all.
//
// The bytes go into a private, hidden file in the target's folder, created with its final
// mode before anything is written, so a secret never sits in a file others may read. Only a
// commit makes the file visible under its name: by rename, replacing whatever was there, or
// by link, which refuses a name that exists (a file saved at the same moment under the same
// name is never replaced). Both flush the file to disk first and the folder after. A staged
// file that is dropped without a commit, or whose commit fails, is removed.
//
// One owner at a time, no locking: move it to hand it over. Failures are values (domain
// "file", the errno as code; a link onto an existing name fails with EEXIST).
//
//   auto staged = StagedFile::create(folder / "settings.json");
//   if (!staged) return fail(staged.error());
//   if (auto written = staged->write(text); !written) return written;
//   return staged->commitReplacing();
//
// Writers that open the file by name themselves (an encoder, a library) write to path();
// commit flushes what they wrote once they have closed it.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace platform::storage {

class StagedFile {
  public:
    // Creates the private file beside `target`; its folder must exist. The mode is the file's
    // from the first moment on (less the process umask, as for any new file).
    static Result<StagedFile> create(std::filesystem::path target, mode_t mode = 0644);

    // The private file's name: "." + the target's name + this marker + the id of the
    // process that writes it + "-" + a random number. A process that is killed leaves it
    // behind; platform/storage/stale_files.h removes those of processes that are gone.
    static constexpr const char* kNameMarker = ".staged-";
    // A new private name of that kind beside `target`, for a file of this process's own that
    // is no staged file (a copy kept aside); it is removed as stale once the process is gone.
    static std::filesystem::path privateNameFor(const std::filesystem::path& target);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the private file unless it was committed.
    ~StagedFile();

    const std::filesystem::path& target() const { return target_; }
    // Where the bytes are until the commit: a hidden name in the target's folder.
    const std::filesystem::path& path() const { return path_; }

    // Appends bytes; a short write (a full disk, a size limit) fails.
    Status write(std::string_view bytes);
    Status write(const void* data, size_t size);
    // Appends the whole content of another file.
    Status copyFrom(const std::filesystem::path& source);

    // Flushes and renames the file over the target, replacing what is there.
    Status commitReplacing();
    // Flushes and links the file to the target (or to `otherName` in the same folder),
    // failing with EEXIST when that name exists; after such a failure the file stays staged
    // and another name can be tried.
    Status commitWithoutReplacing();
    Status commitWithoutReplacing(const std::filesystem::path& otherName);

    bool isCommitted() const { return committed_; }

  private:
    StagedFile(std::filesystem::path target, std::filesystem::path path, int fd);

    Status flush();
    Status syncFolder();
    void discard();

    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool flushed_ = false;
    bool committed_ = false;
};

}  // namespace platform::storage
