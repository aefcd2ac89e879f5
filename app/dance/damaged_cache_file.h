#pragma once
// A catalogue asset in the caches folder that cannot be read or parsed would be found again
// by every later preparation and fail it the same way: it is removed, so the next
// preparation fetches it afresh. Files outside the caches folder (shipped resources, a
// user's own) are never touched.

#include <filesystem>

namespace korvane {

// Removes `file` when it lies in the app's caches folder; any thread. True when it went.
bool forgetDamagedCacheFile(const std::filesystem::path& file);

}  // namespace korvane
