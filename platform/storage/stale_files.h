#pragma once
// Staged files left by processes that are gone. A process that writes a file under a private
// name before moving it into place puts its process id in that name, after a marker:
// "<anything><marker><pid>" or "<anything><marker><pid>-<anything>", as the movie writer's
// ".scene.mp4.partial-4711-93". A process that is killed leaves such files behind; whoever
// works in the folder next removes them at a point where it starts its own work.
//
//   // at the start of a production, in the records folder
//   (void)platform::storage::removeStaleStagedFiles(records, ".partial-");
//
// Only entries of the folder itself are looked at (a staged folder goes whole). An entry of
// a process that still runs (this one included) stays, as does every name without the
// marker and a process id after it. A process id that the system has since given to another
// process keeps the file until that one has ended too. Any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/base/result.h"

namespace platform::storage {

// How many entries were removed; a folder that does not exist has none. An entry that
// cannot be removed fails with the first such error, after the others were tried.
Result<size_t> removeStaleStagedFiles(const std::filesystem::path& folder, std::string_view marker);

// The process id a staged name carries after `marker`, if any.
std::optional<long> stagedFileOwner(std::string_view name, std::string_view marker);

// True while a process of that id exists (also one this user may not signal).
bool processIsRunning(long pid);

}  // namespace platform::storage
