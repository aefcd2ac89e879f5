/*
 * Builds ZIP archives through libzip in two ways, and each archive reaches its path only once it
 * is complete. writeZip checks every entry name, then archiveBytes has libzip write the whole
 * deflated archive into a memory buffer source, and sourceBytes reads it back so a StagedFile can
 * replace the target. writeStoredZipOfFolder lists and sorts the folder's items, and libzip writes
 * a stored archive into a hidden staging file beside the target, reading each file from disk at
 * close; the staging file is then moved over the target. Both writeError overloads turn libzip's
 * error state into an Error with the libzip code and a prefixed message.
 */
#include "platform/archive/zip_writer.h"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "platform/storage/stale_files.h"

namespace platform::archive {

namespace fs = std::filesystem;

namespace {

Status checkEntryName(const std::string& name) {
    // An empty name, or one with a leading or trailing "/", is refused here, so writeZip never
    // adds an absolute path or a folder entry.
    if (name.empty() || name.front() == '/' || name.back() == '/') {
        return fail("refused a ZIP entry name: \"" + name + "\"");
    }
    size_t start = 0;
    // Walks the name one "/"-separated segment at a time: "body/00001.jpg" checks "body", then
    // "00001.jpg", and succeeds after the last segment.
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

Error writeError(zip_t* archive, const std::string& what) {
    return Error("zip", zip_error_code_zip(zip_get_error(archive)),
                 what + ": " + zip_strerror(archive));
}

Error writeError(zip_error_t* error, const std::string& what) {
    // The message is copied out before zip_error_fini releases the caller's zip_error_t, so the
    // returned Error does not depend on it.
    Error failure("zip", zip_error_code_zip(error), what + ": " + zip_error_strerror(error));
    zip_error_fini(error);
    return failure;
}

// The bytes a buffer source holds once libzip has written the archive into it.
Result<std::string> sourceBytes(zip_source_t* source, const std::string& what) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return fail(writeError(zip_source_error(source), what));
    // The stat after zip_close gives the archive's full size; an empty buffer returns at once,
    // without opening the source.
    std::string bytes(stat.size, '\0');
    if (bytes.empty()) return bytes;
    if (zip_source_open(source) != 0) return fail(writeError(zip_source_error(source), what));
    zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    // A short read counts as a failure, because a partial archive must never reach the caller.
    if (read != static_cast<zip_int64_t>(bytes.size()))
        return fail(writeError(zip_source_error(source), what));
    return bytes;
}

// The whole archive in memory: libzip writes into a buffer source, which it owns until
// zip_close; the kept reference lets it outlive the archive for reading.
Result<std::string> archiveBytes(const fs::path& path, const std::vector<ZipEntry>& entries) {
    const std::string what = "cannot write " + path.string();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return fail(writeError(&error, what));
    // zip_source_keep adds a reference so the buffer outlives zip_close, which drops libzip's own
    // reference; `held` drops the kept one on every return.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> held(buffer, &zip_source_free);
    // ZIP_TRUNCATE starts from an empty archive in the fresh buffer.
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);  // the reference zip_open_from_source did not take
        return fail(writeError(&error, what));
    }
    zip_error_fini(&error);
    for (const auto& entry : entries) {
        // The entries outlive zip_close, so libzip may read the bytes in place.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        if (!source) {
            Error failure = writeError(archive, "cannot add " + entry.name);
            zip_discard(archive);
            return fail(failure);
        }
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            Error failure = writeError(archive, "cannot add " + entry.name);
            // The source is freed here because zip_file_add does not take it when it fails;
            // zip_discard then drops the unwritten archive.
            zip_source_free(source);
            zip_discard(archive);
            return fail(failure);
        }
        auto index64 = static_cast<zip_uint64_t>(index);
        time_t modified = std::chrono::system_clock::to_time_t(entry.modified);
        // Level 0 asks libzip for its default deflate level, and the entry's time_point becomes a
        // time_t modification time.
        if (zip_set_file_compression(archive, index64, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(archive, index64, modified, 0) != 0) {
            Error failure = writeError(archive, "cannot set up " + entry.name);
            zip_discard(archive);
            return fail(failure);
        }
    }
    if (zip_close(archive) != 0) {
        Error failure = writeError(archive, what);
        zip_discard(archive);
        return fail(failure);
    }
    auto bytes = sourceBytes(buffer, what);
    if (bytes && bytes->empty()) {
        // libzip writes nothing for an archive without entries: the empty archive is its end
        // record alone.
        return std::string("PK\x05\x06" + std::string(18, '\0'), 22);
    }
    return bytes;
}

// A hidden name next to `path` for an archive being written; it carries the process id.
fs::path stagingPath(const fs::path& path) {
    // The per-process counter keeps concurrent writes to one path apart; "/x/out.zip" gives
    // "/x/.out.zip.staged-1234-1" in process 1234.
    static std::atomic<unsigned long> counter{0};
    return path.parent_path() / ("." + path.filename().string() + ".staged-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

}  // namespace

Status writeStoredZipOfFolder(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return fail("not a folder: " + folder.string());
    // Folders end in "/"; sorted so that a folder comes before what it holds.
    std::vector<std::pair<std::string, fs::path>> items;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // symlink_status does not follow links, so a link is neither a directory nor a regular
        // file and is skipped.
        const auto status = it->symlink_status(error);
        if (error) break;
        if (storage::stagingOwner(it->path().filename().string())) {
            // A staged folder is skipped together with everything below it.
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        // generic_string gives "/" separators on every platform, as ZIP names need.
        std::string name = fs::relative(it->path(), folder, error).generic_string();
        if (error) break;
        if (fs::is_directory(status)) {
            items.emplace_back(name + "/", it->path());
        } else if (fs::is_regular_file(status)) {
            items.emplace_back(name, it->path());
        }
    }
    if (error) return fail("cannot list " + folder.string() + ": " + error.message());
    // The pairs sort by name, and a folder's "body/" is a prefix of "body/rgb.mp4", so each folder
    // comes before its contents.
    std::sort(items.begin(), items.end());
    if (items.empty()) {
        // libzip writes nothing for an archive without entries.
        return storage::writeAtomically(path,
                                        std::string("PK\x05\x06" + std::string(18, '\0'), 22));
    }

    const fs::path staging = stagingPath(path);
    int openError = 0;
    // ZIP_EXCL fails if the staging name already exists, so another writer's file is never reused.
    zip_t* archive = zip_open(staging.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, openError);
        return fail(writeError(&zipError, "cannot create " + path.string()));
    }
    for (const auto& [name, source] : items) {
        zip_int64_t index;
        if (name.back() == '/') {
            index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the file when the archive is closed, a piece at a time.
            zip_source_t* data = zip_source_file(archive, source.c_str(), 0, -1);
            if (!data) {
                Error failure = writeError(archive, "cannot add " + name);
                zip_discard(archive);
                return fail(failure);
            }
            index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
            // libzip takes the source only when zip_file_add succeeds.
            if (index < 0) zip_source_free(data);
        }
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                                  ZIP_CM_STORE, 0) != 0) {
            Error failure = writeError(archive, "cannot add " + name);
            zip_discard(archive);
            return fail(failure);
        }
    }
    if (zip_close(archive) != 0) {
        Error failure = writeError(archive, "cannot write " + path.string());
        zip_discard(archive);
        (void)storage::removeItem(staging);
        return fail(failure);
    }
    // The target is replaced only after zip_close has written the staging file in full; if the
    // move fails, the staging file is removed.
    if (auto moved = storage::moveReplacing(staging, path); !moved) {
        (void)storage::removeItem(staging);
        return moved;
    }
    return {};
}

Status writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    for (const auto& entry : entries) {
        // Every name is checked before any archive work, so a bad name leaves the target
        // untouched.
        if (auto checked = checkEntryName(entry.name); !checked) return checked;
    }
    auto bytes = archiveBytes(path, entries);
    if (!bytes) return fail(bytes.error());
    auto staged = storage::StagedFile::create(path);
    if (!staged) return fail(staged.error());
    if (auto written = staged->write(*bytes); !written) return written;
    return staged->commitReplacing();
}

}  // namespace platform::archive
