/*
 * Reads and writes ZIP archives through libzip. The reader opens the file read-only and loads each
 * entry by index into memory. The writer adds in-memory buffers and can mark an entry as a Unix
 * symbolic link.
 */
#include "tests/support/zip_contents.h"

#include <sys/stat.h>
#include <zip.h>

namespace korvane::test {

std::optional<std::vector<ZipContent>> readZipContents(const std::filesystem::path& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // Any open failure, a file that is not a ZIP included, gives nullopt; libzip's error code is
    // dropped.
    if (!archive) return std::nullopt;
    std::vector<ZipContent> contents;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            // One unreadable entry fails the whole read; zip_discard closes without writing
            // anything.
            zip_discard(archive);
            return std::nullopt;
        }
        ZipContent content;
        content.name = stat.name;
        // A trailing slash marks a directory, e.g. "textures/"; an empty name counts as a file.
        content.isDirectory = !content.name.empty() && content.name.back() == '/';
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) {
            zip_discard(archive);
            return std::nullopt;
        }
        content.data.resize(stat.size);
        zip_fread(file, content.data.data(), stat.size);
        zip_fclose(file);
        contents.push_back(std::move(content));
    }
    zip_discard(archive);
    return contents;
}

bool writeRawZip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (entry.symlink) {
            // The upper 16 bits of a Unix entry's external attributes hold its type and mode.
            // S_IFLNK with 0777 makes the stored data the link's target.
            zip_uint32_t attributes = (S_IFLNK | 0777u) << 16;
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, attributes);
        }
    }
    // Nothing reaches the file before zip_close, which also reads the buffers, so `entries` must
    // live until here.
    return zip_close(archive) == 0;
}

}  // namespace korvane::test
