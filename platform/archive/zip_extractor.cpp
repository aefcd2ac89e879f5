/*
 * Extracts a zip archive into a destination folder through libzip, validating every entry before
 * any folder or file is created, so a bad name, a link or a special file refuses the whole
 * archive. extractZip opens the archive read-only, listEntries checks names and Unix types, and
 * extractionLimit derives one byte budget from the archive size and the options. Then each entry
 * gets its parent folders from makeFolders, which refuses anything on the path that is not a real
 * folder, and writeEntry streams its data through a 64 KiB buffer, drawing down the shared budget.
 * The first failure stops extraction, leaving entries already written in place.
 */
#include "platform/archive/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/storage/files.h"

namespace platform::archive {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "platform.archive.zip";

// zip_discard closes without writing back, which suits an archive opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

// Closes the output file on every return path of writeEntry.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Error zipError(std::string_view entry, zip_error_t* error) {
    std::string text = entry.empty() ? std::string() : std::string(entry) + ": ";
    return Error(kDomain, zip_error_code_zip(error), text + zip_error_strerror(error));
}

Error refused(std::string_view entry, std::string_view why) {
    return Error(kDomain, ZIP_ER_INVAL,
                 "refused entry \"" + std::string(entry) + "\": " + std::string(why));
}

// The entry's path segments; the name may end with "/" (a folder). None when unsafe.
std::optional<std::vector<std::string>> safeSegments(std::string_view name) {
    // Leading slash or empty name gives none; one trailing slash is dropped, so "docs/" gives
    // {"docs"} and "docs/readme.txt" gives {"docs", "readme.txt"}, each segment checked by
    // isSafePathSegment.
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.back() == '/') name.remove_suffix(1);
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        auto segment = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!storage::isSafePathSegment(segment)) return std::nullopt;
        segments.emplace_back(segment);
        if (slash == std::string_view::npos) return segments;
        start = slash + 1;
    }
}

struct Entry {
    zip_uint64_t index;
    std::string name;
    std::vector<std::string> segments;
    bool isFolder;
    std::uint64_t declaredSize;
};

// Whole mebibytes print as such: 3145728 gives "3 MiB", 1000 gives "1000 bytes".
std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Error overLimit(std::string_view entry, std::uint64_t limit) {
    return Error(kDomain, ZIP_ER_WRITE,
                 std::string(entry) + ": larger than the " + sizeText(limit) + " extraction limit");
}

// Checks every entry before anything is written.
Result<std::vector<Entry>> listEntries(zip_t* archive) {
    std::vector<Entry> entries;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!rawName) return fail(zipError("", zip_get_error(archive)));
        std::string name = rawName;
        auto segments = safeSegments(name);
        if (!segments) return fail(refused(name, "absolute name, \"..\" or an unsafe segment"));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // For Unix-made archives the upper 16 bits of the external attributes hold the file mode,
        // checked below.
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
            return fail(zipError(name, zip_get_error(archive)));
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        std::uint64_t declaredSize = 0;
        // Stays 0 when stat fails or lacks a size, leaving only the check while streaming.
        if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            declaredSize = stat.size;
        // Safe because safeSegments already refused empty names.
        bool isFolder = name.back() == '/';
        if (system == ZIP_OPSYS_UNIX) {
            auto type = (attributes >> 16) & S_IFMT;
            if (type == S_IFLNK) return fail(refused(name, "a link"));
            // Type 0 means no mode was recorded, so only the trailing slash decides folder-ness.
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return fail(refused(name, "not a file or folder"));
            isFolder = isFolder || type == S_IFDIR;
        }
        entries.push_back({index, std::move(name), std::move(*segments), isFolder, declaredSize});
    }
    return entries;
}

// Creates the folders of `segments` below `root`, refusing any existing link on the way.
Result<fs::path> makeFolders(const fs::path& root, const std::vector<std::string>& segments,
                             size_t count) {
    fs::path folder = root;
    for (size_t i = 0; i < count; ++i) {
        folder /= segments[i];
        std::error_code ec;
        // symlink_status does not follow links, so an existing link on the path shows as a symlink
        // and is refused below rather than walked through.
        auto status = fs::symlink_status(folder, ec);
        if (status.type() == fs::file_type::not_found) {
            if (!fs::create_directory(folder, ec) && ec) {
                return fail(Error(kDomain, ZIP_ER_WRITE, folder.string() + ": " + ec.message()));
            }
        } else if (status.type() != fs::file_type::directory) {
            return fail(
                Error(kDomain, ZIP_ER_WRITE, folder.string() + ": exists and is not a folder"));
        }
    }
    return folder;
}

// Writes one entry; `budget` is what the cap still allows and shrinks by what was written.
Status writeEntry(zip_t* archive, const Entry& entry, const fs::path& target, bool overwrite,
                  std::uint64_t& budget, std::uint64_t limit) {
    // An early check on the declared size; the budget is shared by all entries, so earlier files
    // shrink it.
    if (entry.declaredSize > budget) return fail(overLimit(entry.name, limit));
    EntryPtr file(zip_fopen_index(archive, entry.index, 0));
    if (!file) return fail(zipError(entry.name, zip_get_error(archive)));

    // O_NOFOLLOW refuses a link at the target; without overwrite, O_EXCL fails on any existing
    // file, with it O_TRUNC replaces the contents.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    FileDescriptor out{::open(target.c_str(), flags, 0644)};
    if (out.fd < 0)
        return fail(Error(kDomain, ZIP_ER_WRITE, entry.name + ": " + std::strerror(errno)));

    std::array<char, 64 * 1024> buffer{};
    while (true) {
        zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
        if (read < 0) return fail(zipError(entry.name, zip_file_get_error(file.get())));
        if (read == 0) break;
        // Checked per chunk because the real data can exceed the declared size; the partial file
        // is unlinked on overrun.
        if (static_cast<std::uint64_t>(read) > budget) {
            ::unlink(target.c_str());
            return fail(overLimit(entry.name, limit));
        }
        budget -= static_cast<std::uint64_t>(read);
        const char* data = buffer.data();
        auto left = static_cast<size_t>(read);
        while (left > 0) {
            ssize_t written = ::write(out.fd, data, left);
            if (written < 0) {
                // A write interrupted by a signal is retried with the same data.
                if (errno == EINTR) continue;
                return fail(Error(kDomain, ZIP_ER_WRITE, entry.name + ": " + std::strerror(errno)));
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
    }
    return {};
}

}  // namespace

// Example: ceiling 1 GiB, expansion 100: a 1 MiB archive gets 100 MiB, a 20 MiB one exceeds
// ceiling / 100 and gets the ceiling; the division guard keeps the product from overflowing. An
// expansion of 0 gives a limit of 0.
std::uint64_t extractionLimit(std::uint64_t archiveBytes, const ExtractOptions& options) {
    const std::uint64_t ceiling = options.maxTotalBytes;
    if (options.maxExpansion != 0 && archiveBytes > ceiling / options.maxExpansion) return ceiling;
    return std::min(ceiling, archiveBytes * options.maxExpansion);
}

Status extractZip(const fs::path& archivePath, const fs::path& destination,
                  const ExtractOptions& options) {
    int openError = 0;
    ArchivePtr archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        auto result = Error(kDomain, openError,
                            archivePath.filename().string() + ": " + zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(result);
    }
    // Set as the default password, so it applies to every encrypted entry.
    if (options.password &&
        zip_set_default_password(archive.get(), options.password->c_str()) != 0) {
        return fail(zipError("", zip_get_error(archive.get())));
    }

    auto entries = listEntries(archive.get());
    if (!entries) return fail(entries.error());

    std::error_code sizeError;
    const auto archiveBytes = fs::file_size(archivePath, sizeError);
    // An unreadable archive size counts as 0 bytes, which makes the limit 0.
    const std::uint64_t limit = extractionLimit(sizeError ? 0 : archiveBytes, options);
    std::uint64_t budget = limit;

    // Created only after every entry passed validation.
    if (auto created = storage::createFolders(destination); !created) return created;
    for (const auto& entry : *entries) {
        // A file needs every segment but its last as a folder; segments is never empty, so the
        // subtraction cannot wrap.
        size_t folderCount = entry.isFolder ? entry.segments.size() : entry.segments.size() - 1;
        auto folder = makeFolders(destination, entry.segments, folderCount);
        if (!folder) return fail(folder.error());
        if (entry.isFolder) continue;
        if (auto written = writeEntry(archive.get(), entry, *folder / entry.segments.back(),
                                      options.overwrite, budget, limit);
            !written) {
            return written;
        }
    }
    return {};
}

}  // namespace platform::archive
