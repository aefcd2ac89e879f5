#pragma once
// Staged files left by processes that ended before they could commit or remove them.
//
// Files and folders that the app stages under a private name carry the id of the process
// that made them: ".NAME.partial-PID-…" (a movie being written), ".NAME.staged-PID-…" and
// ".NAME.tmp-PID-…" (files written whole or not at all), ".NAME.saving-PID" and
// ".saving-PID-…" (a video being saved), "extract-PID-…" (an archive being unpacked) and
// "NAME.download-PID-…" (a download on its way to NAME).
// Such an entry is stale once no process of that id exists: a run that was killed, or lost
// its power, never removed it. A process id used again by an unrelated process keeps the
// entry until a later look: removal errs on the side of keeping.
//
// Free functions, any thread. Removing from a folder others write to at the same time is
// safe: only entries of processes that are gone, or of the calling process, are touched.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/base/result.h"

namespace platform::storage {

// The process that staged an entry of that name; none for a name that is not staged.
std::optional<pid_t> stagingOwner(std::string_view name);

// Removes the staged entries directly in `folder` whose process is gone; returns how many
// went. A missing folder has none. With a `prefix`, only names that start with it count
// (in a folder of the user's, the staged copies of one file: ".dance.mp4.").
Result<size_t> removeStaleStagedFiles(const std::filesystem::path& folder,
                                      std::string_view prefix = {});

// Removes the staged entries directly in `folder` that this process made (after a
// cancelled job, so nothing of it stays behind); returns how many went.
Result<size_t> removeOwnStagedFiles(const std::filesystem::path& folder,
                                    std::string_view prefix = {});

}  // namespace platform::storage
