#pragma once
// File helpers: every call reports failure as a value and never throws.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::storage {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Creates the folder and any missing parents; an existing folder is fine.
Status createFolders(const fs::path& folder);
// Removes a file or a whole folder; a missing path is fine.
Status removeItem(const fs::path& path);
// Moves `from` to `to`, replacing whatever is at `to`.
Status moveReplacing(const fs::path& from, const fs::path& to);
// Copies a file, replacing whatever is at `to`.
Status copyReplacing(const fs::path& from, const fs::path& to);
// Writes the whole file through a StagedFile committed by rename, so a
// reader sees the old content or the new, never a part. The folder must exist.
Status writeAtomically(const fs::path& file, std::string_view content);
Status writeAtomically(const fs::path& file, const Bytes& content);
Result<std::string> readText(const fs::path& file);
// The content of a file that may be anything (a config file): only a regular file is read (a
// link is followed to one), its open never blocks (a pipe), and no more than `maxBytes` are
// read. Fails with code ENOENT when nothing is there; otherwise the message says what is
// wrong ("it is not a regular file", "it is larger than …") without naming the file.
Result<std::string> readRegularFile(const fs::path& file, size_t maxBytes);
Result<Bytes> readBytes(const fs::path& file);
bool fileExists(const fs::path& path);
bool folderExists(const fs::path& path);
// The entries of a folder, sorted by name.
Result<std::vector<fs::path>> listFolder(const fs::path& folder);

// True when `name` can stand as one file or folder name: not empty, not "." or "..", no
// "/" or "\" and no NUL. Names that come from outside (document ids, partner ids) must
// pass before they become part of a path.
bool isSafePathSegment(std::string_view name);
// The same check as an error value naming what was refused.
Status checkSafePathSegment(std::string_view name, std::string_view what);

}  // namespace platform::storage
