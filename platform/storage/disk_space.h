#pragma once
// What a failed write means for the person who asked for it. A full disk or a used-up quota
// is said plainly: a failure whose errno is ENOSPC or EDQUOT (in the "file" domain of the file
// helpers, negated from FFmpeg, or only in the text a layer passed on) reads "No space left on
// device in <folder>" or "Disk quota exceeded in <folder>" (a message error with that errno as
// its code). Every other failure keeps its own cause: a folder that takes no files (/proc,
// /sys) is not a full disk, even though such file systems show no free blocks.

#include <filesystem>

#include "platform/base/error.h"

namespace platform::storage {

// `error` said plainly when the write failed for a full disk or quota under `folder`; else
// `error` as it is.
Error explainWriteFailure(const Error& error, const std::filesystem::path& folder);

}  // namespace platform::storage
