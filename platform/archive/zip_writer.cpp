#include "platform/archive/zip_writer.h"

#include <zip.h>

#include <memory>

#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"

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

Error writeError(zip_t* archive, const std::string& what) {
    return Error("zip", zip_error_code_zip(zip_get_error(archive)),
                 what + ": " + zip_strerror(archive));
}

Error writeError(zip_error_t* error, const std::string& what) {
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
    std::string bytes(stat.size, '\0');
    if (bytes.empty()) return bytes;
    if (zip_source_open(source) != 0) return fail(writeError(zip_source_error(source), what));
    zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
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
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> held(buffer, &zip_source_free);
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
            zip_source_free(source);
            zip_discard(archive);
            return fail(failure);
        }
        auto index64 = static_cast<zip_uint64_t>(index);
        time_t modified = std::chrono::system_clock::to_time_t(entry.modified);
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

}  // namespace

Status writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    for (const auto& entry : entries) {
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
