/*
 * Removes a cached file, or a link lying in the caches, when its path resolves inside the app's
 * caches folder, and logs each removal or failed removal. Both the caches folder and the given
 * path are compared after weakly_canonical, so ".." segments and linked folders cannot carry the
 * check outside it. A false answer means nothing was removed.
 */
#include "app/dance/damaged_cache_file.h"

#include "app/core/logger.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// Compares paths lexically. "/c/a/f" against "/c/a" gives "f", which counts. "/c/b" gives "../b"
// and "/c/a" itself gives ".", which do not, so the folder itself never counts. Unrelated roots
// give an empty path.
bool liesIn(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

bool forgetDamagedCacheFile(const fs::path& file) {
    std::error_code ec;
    // A caches folder that cannot be resolved removes nothing.
    const fs::path caches =
        fs::weakly_canonical(platform::storage::AppFolders::current().caches, ec);
    if (ec) return false;
    // The entry itself: its folder resolved, its own name not followed. A link in the caches
    // is the cache's entry whatever it points at; the link goes, its target stays.
    const fs::path folder = fs::weakly_canonical(file.parent_path(), ec);
    if (ec) return false;
    const fs::path entry = folder / file.filename();
    if (fs::is_symlink(fs::symlink_status(entry, ec))) {
        if (!liesIn(entry, caches)) return false;
        // remove returns false when nothing was there; that case and an error both count as
        // failure.
        if (!fs::remove(entry, ec) || ec) {
            KLOG_ERROR("Cannot remove the cached link " + entry.string() + ": " + ec.message());
            return false;
        }
        KLOG_ERROR("Removed the cached link " + entry.string() +
                   ", which led to no usable file; the next preparation fetches it again");
        return true;
    }
    // A regular file is resolved fully, so a path through a linked folder is checked where it
    // really lies.
    const fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) return false;
    if (!liesIn(resolved, caches)) return false;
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
