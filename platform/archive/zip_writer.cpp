#include "platform/archive/zip_writer.h"

#include <zip.h>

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
    if (zip_close(archive) != 0) {
        Error failure = zipError(archive, "cannot write " + path.string());
        zip_discard(archive);
        (void)storage::removeItem(temporary);
        return fail(failure);
    }
    if (entries.empty()) {
        // libzip writes no file for an archive without entries: write the empty archive's
        // end record ourselves.
        const std::string emptyArchive("PK\x05\x06" + std::string(18, '\0'), 22);
        if (auto written = storage::writeAtomically(path, emptyArchive); !written) return written;
        return {};
    }
    if (auto moved = storage::moveReplacing(temporary, path); !moved) {
        (void)storage::removeItem(temporary);
        return moved;
    }
    return {};
}

}  // namespace platform::archive
