/*
 * Gives safe access to files under one app folder. Every name from outside passes
 * checkSafeRelativeName or a single-segment check before it is joined to the filer's folder.
 * Creation failures in the constructor and in documentsDirectory stop the process. In url(...) and
 * avatarsDirectory the same failures are ignored.
 */
#include "app/core/filer.h"

#include "platform/base/fatal.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace korvane {

namespace fs = std::filesystem;
namespace storage = platform::storage;

// Splits the name at each '/' and checks every piece: "preview/abc" is checked as "preview" and
// then "abc". A leading, doubled or trailing '/' produces an empty segment that goes through the
// same check.
Status checkSafeRelativeName(std::string_view name, std::string_view what) {
    if (name.empty()) return platform::fail(std::string(what) + " is empty");
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        auto segment = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!storage::isSafePathSegment(segment)) {
            return platform::fail(std::string(what) + " is not a safe file name: \"" +
                                  std::string(name) + "\"");
        }
        // The last segment has no slash after it, so reaching it means every segment passed.
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

Filer::Filer(Directory directory) {
    const auto& folders = storage::AppFolders::current();
    url_ = directory == Directory::caches ? folders.caches : folders.documents;
    // A folder that cannot be created is an unusable set-up, so the process stops rather than
    // returning an error.
    if (auto created = storage::createFolders(url_); !created) {
        platform::fatal("Cannot use the app folder " + url_.string() + ": " +
                        created.error().describe());
    }
}

// Unlike the public constructor, this neither creates nor checks the folder.
Filer Filer::at(fs::path folder) {
    return Filer(std::move(folder));
}

Result<fs::path> Filer::createFolder(const std::string& name) const {
    if (auto safe = checkSafeRelativeName(name, "folder name"); !safe)
        return platform::fail(safe.error());
    auto folder = url_ / name;
    if (auto created = storage::createFolders(folder); !created)
        return platform::fail(created.error());
    return folder;
}

Result<fs::path> Filer::write(const std::vector<unsigned char>& bytes, const std::string& name,
                              FileFormat format) const {
    auto path = filePath(name, format);
    if (!path) return path;
    // A failed write leaves any earlier file of that name whole.
    if (auto written = storage::writeAtomically(*path, bytes); !written)
        return platform::fail(written.error());
    return path;
}

Result<fs::path> Filer::url(const std::string& folder, const std::string& name,
                            const std::string& extension) const {
    if (auto safe = checkSafeRelativeName(folder, "folder name"); !safe)
        return platform::fail(safe.error());
    // Name and extension together must form one segment, so unlike write, `name` here cannot reach
    // a sub-folder.
    if (auto safe = storage::checkSafePathSegment(name + "." + extension, "file name"); !safe) {
        return platform::fail(safe.error());
    }
    (void)storage::createFolders(url_ / folder);
    return url_ / folder / (name + "." + extension);
}

Result<fs::path> Filer::filePath(const std::string& name, FileFormat format) const {
    if (auto safe = checkSafeRelativeName(name, "file name"); !safe)
        return platform::fail(safe.error());
    // The folder is not created here: "preview/abc" with mp4 gives url()/preview/abc.mp4, which
    // only works if "preview" already exists.
    return url_ / (name + "." + std::string(toString(format)));
}

// Both follow the app folders, which are fixed for the process once resolved (tests
// resolve them again for each temporary home).
fs::path documentsDirectory() {
    auto folder = storage::AppFolders::current().documents;
    if (auto created = storage::createFolders(folder); !created) {
        platform::fatal("Cannot use the Documents folder " + folder.string());
    }
    return folder;
}

fs::path avatarsDirectory() {
    // documentsDirectory() stops the process if it fails, so only the creation of "avatars" can
    // fail quietly.
    auto folder = documentsDirectory() / "avatars";
    (void)storage::createFolders(folder);
    return folder;
}

}  // namespace korvane
