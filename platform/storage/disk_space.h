#pragma once
// What a failed write means for the person who asked for it. A full disk shows up under
// many names on the way up (ENOSPC from a write, EIO from a library that flushed late, a
// short write): once the folder's file system has no space left, or the error says so, the
// failure reads "No space left on device in <folder>" (a message error, ENOSPC as its code).
// Explain a failure before its partial file is removed: that removal frees the space.

#include <filesystem>

#include "platform/base/error.h"

namespace platform::storage {

// True when the file system of `path` (or of its nearest existing folder) has no space
// left for this process.
bool isOutOfSpace(const std::filesystem::path& path);

// `error` said plainly when it comes from a full file system under `folder`; else `error`.
Error explainWriteFailure(const Error& error, const std::filesystem::path& folder);

}  // namespace platform::storage
