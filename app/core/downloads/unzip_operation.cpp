/*
 * Extracts a password-protected archive and keeps one model file from it. start makes a fresh work
 * folder under the filer's "unzipped" folder and runs extract in it. extract unpacks the archive,
 * lists the result in name order and takes the first top-level path containing ".fbx". It then
 * deletes the source archive and any old destination and moves the chosen file into place. start
 * removes the work folder whatever the outcome and calls the completion once, synchronously.
 */
#include "app/core/downloads/unzip_operation.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/archive/zip_extractor.h"
#include "platform/storage/files.h"

namespace korvane {

namespace fs = std::filesystem;
using platform::Result;

namespace {

// Used both when the work folder cannot be listed and when no top-level path matches.
constexpr const char* kNoModel = "UnzipOperation: cant find dae file";

// A new empty folder below `parent`, named after no one else's. The name carries the
// process id, so a later run can tell the folder of an interrupted one (see stale_files.h).
Result<fs::path> makeWorkFolder(const fs::path& parent) {
    if (auto created = platform::storage::createFolders(parent); !created) {
        return platform::fail("UnzipOperationError: " + created.error().message);
    }
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the buffer must be
    // writable. For example, "unzipped/extract-4242-XXXXXX" becomes
    // "unzipped/extract-4242-a1B2c3".
    std::string pattern = (parent / ("extract-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        return platform::fail("UnzipOperationError: cannot make a work folder in " +
                              parent.string());
    }
    return fs::path(pattern);
}

// Every path below the folder, relative to it, in name order.
Result<std::vector<std::string>> listRecursively(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // An error from the constructor, from increment or from fs::relative stops the walk, and the
    // whole listing then fails.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        paths.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
    if (ec) return platform::fail(kNoModel);
    // Directory iteration order is unspecified; sorting makes the choice of model repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

void UnzipOperation::start(Completion completion) {
    auto workFolder = makeWorkFolder(filer_.url() / "unzipped");
    if (!workFolder) {
        completion(platform::fail(workFolder.error()));
        return;
    }
    auto result = extract(*workFolder);
    (void)platform::storage::removeItem(*workFolder);  // leftovers never feed the next extraction
    completion(result);
}

Result<fs::path> UnzipOperation::extract(const fs::path& workFolder) const {
    platform::archive::ExtractOptions options;
    options.password = password_;
    options.overwrite = true;
    if (auto extracted = platform::archive::extractZip(sourceURL_, workFolder, options);
        !extracted) {
        return platform::fail("UnzipOperationError: " + extracted.error().message);
    }
    auto paths = listRecursively(workFolder);
    if (!paths) return platform::fail(paths.error());
    auto model = std::find_if(paths->begin(), paths->end(), [&](const std::string& path) {
        // Paths are relative and generic, so "no '/'" means top level: "Walk.fbx" is taken,
        // "anims/Run.fbx" is not. Because this is a substring test, a name such as "a.fbx.txt"
        // matches too.
        return path.find(".fbx") != std::string::npos && path.find('/') == std::string::npos &&
               platform::storage::fileExists(workFolder / path);
    });
    if (model == paths->end()) return platform::fail(kNoModel);

    (void)platform::storage::removeItem(sourceURL_);
    (void)platform::storage::removeItem(destinationURL_);
    // The model must leave the work folder here, because start deletes that folder right after
    // extract returns.
    if (auto moved = platform::storage::moveReplacing(workFolder / *model, destinationURL_);
        !moved) {
        return platform::fail("UnzipOperationError: " + moved.error().message);
    }
    return destinationURL_;
}

}  // namespace korvane
