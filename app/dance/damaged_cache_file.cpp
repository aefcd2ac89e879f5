#include "app/dance/damaged_cache_file.h"

#include "app/core/logger.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane {

namespace fs = std::filesystem;

bool forgetDamagedCacheFile(const fs::path& file) {
    std::error_code ec;
    const fs::path caches =
        fs::weakly_canonical(platform::storage::AppFolders::current().caches, ec);
    if (ec) return false;
    const fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const fs::path relative = resolved.lexically_relative(caches);
    if (relative.empty() || *relative.begin() == "..") return false;
    if (!platform::storage::fileExists(resolved)) return false;
    if (auto removed = platform::storage::removeItem(resolved); !removed) {
        KLOG_ERROR("Cannot remove the damaged cached file " + resolved.string() + ": " +
                   removed.error().describe());
        return false;
    }
    KLOG_ERROR("Removed the damaged cached file " + resolved.string() +
               "; the next preparation fetches it again");
    return true;
}

}  // namespace korvane
