#include "platform/archive/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <random>

#include "platform/storage/files.h"

namespace platform::archive {

namespace fs = std::filesystem;

namespace {

Status checkEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') {
        return fail("refused a ZIP entry name: \"" + name + "\"");
    }
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        auto segment =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!storage::isSafePathSegment(segment))
            return fail("refused a ZIP entry name: \"" + name + "\"");
        if (slash == std::string::npos) return {};
        start = slash + 1;
    }
}

Error zipError(zip_t* archive, const std::string& what) {
    return Error("zip", zip_error_code_zip(zip_get_error(archive)),
                 what + ": " + zip_strerror(archive));
}

fs::path temporaryPath(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(random());
    return temporary;
}

}  // namespace

namespace {

// Closes the archive at its temporary path and moves it into place; an archive without
// entries is written by hand, since libzip writes no file for it.
Status closeAndMove(zip_t* archive, const fs::path& temporary, const fs::path& path, bool empty) {
    if (zip_close(archive) != 0) {
        Error failure = zipError(archive, "cannot write " + path.string());
        zip_discard(archive);
        (void)storage::removeItem(temporary);
        return fail(failure);
    }
    if (empty) {
        const std::string emptyArchive("PK\x05\x06" + std::string(18, '\0'), 22);
        return storage::writeAtomically(path, emptyArchive);
    }
    if (auto moved = storage::moveReplacing(temporary, path); !moved) {
        (void)storage::removeItem(temporary);
        return moved;
    }
    return {};
}

}  // namespace

Status writeStoredZipOfFolder(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return fail("not a folder: " + folder.string());
    // Folders end in "/"; sorted so that a folder comes before what it holds.
    std::vector<std::pair<std::string, fs::path>> items;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto status = it->symlink_status(error);
        if (error) break;
        std::string name = fs::relative(it->path(), folder, error).generic_string();
        if (error) break;
        if (fs::is_directory(status)) {
            items.emplace_back(name + "/", it->path());
        } else if (fs::is_regular_file(status)) {
            items.emplace_back(name, it->path());
        }
    }
    if (error) return fail("cannot list " + folder.string() + ": " + error.message());
    std::sort(items.begin(), items.end());

    const fs::path temporary = temporaryPath(path);
    int openError = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, openError);
        Error failure("zip", openError,
                      "cannot create " + path.string() + ": " + zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return fail(failure);
    }
    for (const auto& [name, source] : items) {
        zip_int64_t index;
        if (name.back() == '/') {
            index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the file when the archive is closed, in pieces.
            zip_source_t* data = zip_source_file(archive, source.c_str(), 0, -1);
            if (!data) {
                Error failure = zipError(archive, "cannot add " + name);
                zip_discard(archive);
                return fail(failure);
            }
            index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) zip_source_free(data);
        }
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                                  ZIP_CM_STORE, 0) != 0) {
            Error failure = zipError(archive, "cannot add " + name);
            zip_discard(archive);
            return fail(failure);
        }
    }
    return closeAndMove(archive, temporary, path, items.empty());
}

Status writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    for (const auto& entry : entries) {
        if (auto checked = checkEntryName(entry.name); !checked) return checked;
    }
    const fs::path temporary = temporaryPath(path);
    int openError = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        Error failure("zip", openError,
                      "cannot create " + path.string() + ": " + zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(failure);
    }
    for (const auto& entry : entries) {
        // The entries outlive zip_close, so libzip may read the bytes in place.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        if (!source) {
            Error failure = zipError(archive, "cannot add " + entry.name);
            zip_discard(archive);
            return fail(failure);
        }
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            Error failure = zipError(archive, "cannot add " + entry.name);
            zip_source_free(source);
            zip_discard(archive);
            return fail(failure);
        }
        auto index64 = static_cast<zip_uint64_t>(index);
        time_t modified = std::chrono::system_clock::to_time_t(entry.modified);
        if (zip_set_file_compression(archive, index64, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(archive, index64, modified, 0) != 0) {
            Error failure = zipError(archive, "cannot set up " + entry.name);
            zip_discard(archive);
            return fail(failure);
        }
    }
    return closeAndMove(archive, temporary, path, entries.empty());
}

}  // namespace platform::archive
