/*
 * Builds test archives with libzip. writeZipFixture adds each entry as a folder, a file or a Unix
 * link. It then encrypts the entry with the entry's own password or the archive-wide method, and
 * writes everything at zip_close. animationArchiveEntries gives a typical entry list to pass it.
 */
#include "tests/support/zip_fixture.h"

#include <sys/stat.h>
#include <zip.h>

namespace korvane::test {

platform::Status writeZipFixture(const std::filesystem::path& file,
                                 const std::vector<ZipFixtureEntry>& entries,
                                 ZipEncryption encryption, const std::string& password) {
    int openError = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) return platform::fail("cannot create " + file.string());
    // Takes libzip's message before zip_discard frees the archive, then drops the partial archive
    // so no file is written.
    auto failWith = [&](const std::string& what) -> platform::Status {
        std::string message = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        return platform::fail(message);
    };
    for (const auto& entry : entries) {
        if (entry.kind == ZipFixtureEntry::Kind::folder) {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                return failWith(entry.name);
            continue;
        }
        // The buffer must outlive zip_close: `entries` does.
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (!source) return failWith(entry.name);
        zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // A source that a failed zip_file_add did not take stays ours to free.
            zip_source_free(source);
            return failWith(entry.name);
        }
        auto at = static_cast<zip_uint64_t>(index);
        if (entry.kind == ZipFixtureEntry::Kind::link) {
            // Type and mode go in the upper 16 bits of the Unix external attributes; the content
            // becomes the link's target.
            zip_uint32_t mode = (S_IFLNK | 0777u) << 16;
            if (zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode) != 0)
                return failWith(entry.name);
        }
        // An entry's own password comes first and always uses traditional PKWARE, whatever
        // `encryption` says.
        if (entry.ownPassword) {
            if (zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE,
                                        entry.ownPassword->c_str()) != 0) {
                return failWith(entry.name);
            }
        } else if (encryption != ZipEncryption::none) {
            // Here encryption is not none, so any value other than aes256 means traditional.
            auto method = encryption == ZipEncryption::aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
            if (zip_file_set_encryption(archive, at, method, password.c_str()) != 0)
                return failWith(entry.name);
        }
    }
    if (zip_close(archive) != 0) return failWith("close");
    return {};
}

std::vector<ZipFixtureEntry> animationArchiveEntries(const std::string& modelName,
                                                     const std::string& modelContent) {
    using Kind = ZipFixtureEntry::Kind;
    // With the defaults, the nested copy is "nested/deeper/dance.fbx" and the resource-fork copy
    // "__MACOSX/._dance.fbx". Both share the model's name or end in it, alongside the top-level
    // "dance.fbx".
    return {
        {"textures/", "", Kind::folder},
        {"textures/skin.png", "not really a png", Kind::file},
        {"nested/deeper/" + modelName, "nested copy", Kind::file},
        {modelName, modelContent, Kind::file},
        {"__MACOSX/", "", Kind::folder},
        {"__MACOSX/._" + modelName, "resource fork", Kind::file},
        {"readme.txt", "clutter", Kind::file},
    };
}

}  // namespace korvane::test
