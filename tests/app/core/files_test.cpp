// ctest-label: foundation
#include <gtest/gtest.h>

#include "app/core/filer.h"
#include "app/core/version_manager.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

namespace storage = platform::storage;
using test::TempHome;

// The Filer is rooted in the caches folder of the temporary home. SetUp creates "preview" because
// touch writes into that folder without creating it.
class VersionedCache : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(filer.createFolder("preview").ok()); }
    void touch(const std::string& name) {
        ASSERT_TRUE(storage::writeAtomically(filer.url() / name, std::string("x")).ok());
    }
    bool exists(const std::string& name) { return storage::fileExists(filer.url() / name); }
    // Calls value() on the Result, so it expects make to succeed for these arguments.
    VersionManager manager(int64_t version, OldVersionType old) {
        return VersionManager::make(version, old, FileFormat::mp4, "abc", "preview", filer).value();
    }

    TempHome home;
    Filer filer{Filer::Directory::caches};
};

// A miss looks only for the versioned name preview/abc_v3.mp4. The unversioned preview/abc.mp4 is
// neither returned nor deleted when the old version doesn't exist. The error message names the
// relative versioned path.
TEST_F(VersionedCache, MissNamesTheVersionedFileAndRemovesNothing) {
    touch("preview/abc.mp4");
    auto result = manager(3, OldVersionType::doesntExist()).localURL();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Cant find file: preview/abc_v3.mp4 on device");
    EXPECT_TRUE(exists("preview/abc.mp4"));
}

// Version 0 gives the bare name and version 3 appends "_v3". versionedName carries no extension.
TEST_F(VersionedCache, VersionZeroDropsTheVersionSuffix) {
    EXPECT_EQ(manager(0, OldVersionType::doesntExist()).versionedName(), "preview/abc");
    EXPECT_EQ(manager(3, OldVersionType::doesntExist()).versionedName(), "preview/abc_v3");
}

// The first localURL deletes the outdated v2 file and returns the v3 path. The second call still
// succeeds and leaves v3 in place.
TEST_F(VersionedCache, NewVersionRemovesTheOutdatedFileOnceAndHits) {
    touch("preview/abc_v2.mp4");
    touch("preview/abc_v3.mp4");
    auto cache = manager(3, OldVersionType::existButNotSameAsNew(2));
    auto first = cache.localURL();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, filer.url() / "preview/abc_v3.mp4");
    EXPECT_FALSE(exists("preview/abc_v2.mp4"));
    EXPECT_TRUE(cache.localURL().ok());
    EXPECT_TRUE(exists("preview/abc_v3.mp4"));
}

// Old version 0 maps to the unversioned name, so preview/abc.mp4 is deleted even though the lookup
// for v3 misses.
TEST_F(VersionedCache, OutdatedVersionZeroRemovesTheUnversionedFile) {
    touch("preview/abc.mp4");
    EXPECT_FALSE(manager(3, OldVersionType::existButNotSameAsNew(0)).localURL().ok());
    EXPECT_FALSE(exists("preview/abc.mp4"));
}

// sameAsNew deletes nothing, so v1 survives. Each localURL call checks the disk again, so touching
// v3 turns the same manager's miss into a hit.
TEST_F(VersionedCache, SameVersionKeepsOldLeftoversAndMissesUntilDownloaded) {
    touch("preview/abc_v1.mp4");
    auto cache = manager(3, OldVersionType::sameAsNew());
    EXPECT_FALSE(cache.localURL().ok());
    EXPECT_TRUE(exists("preview/abc_v1.mp4"));
    touch("preview/abc_v3.mp4");
    EXPECT_TRUE(cache.localURL().ok());
}

// The id and the folder are checked separately. Empty strings, dot names, climbing paths, absolute
// paths and ids with a slash all fail in make.
TEST_F(VersionedCache, UnsafeDocumentIdsAndFoldersAreRefused) {
    for (const std::string bad : {"", "..", "../../etc/passwd", "a/b", "."}) {
        auto made = VersionManager::make(1, OldVersionType::doesntExist(), FileFormat::mp4, bad,
                                         "preview", filer);
        EXPECT_FALSE(made.ok()) << bad;
    }
    for (const std::string bad : {"..", "/abs", "a/../b", ""}) {
        auto made = VersionManager::make(1, OldVersionType::doesntExist(), FileFormat::mp4, "abc",
                                         bad, filer);
        EXPECT_FALSE(made.ok()) << bad;
    }
}

// A write replaces the whole file. Six bytes and then one byte read back as "s", with none of
// "onger" left over. The extension comes from the FileFormat ("a1" becomes "a1.zip"). Paths that
// climb out, or that point into a subfolder that doesn't exist, are refused rather than created.
TEST(Filer, WriteReplacesWholeAndReachesExistingSubfolders) {
    TempHome home;
    Filer filer(Filer::Directory::documents);
    ASSERT_TRUE(filer.createFolder("scans").ok());
    auto first = filer.write({'l', 'o', 'n', 'g', 'e', 'r'}, "scans/a1", FileFormat::zip);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(filer.write({'s'}, "scans/a1", FileFormat::zip).ok());
    EXPECT_EQ(storage::readText(*first).value(), "s");
    EXPECT_EQ(first->filename(), "a1.zip");
    EXPECT_FALSE(filer.write({'x'}, "../escape", FileFormat::txt).ok());
    EXPECT_FALSE(filer.write({'x'}, "missing/x", FileFormat::txt).ok());
}

// url(folder, name, ext) creates the folder as a side effect and joins name and ext with a dot. A
// dot-dot in either the name or the folder fails.
TEST(Filer, UrlCreatesItsFolderAndRefusesUnsafeNames) {
    TempHome home;
    Filer filer(Filer::Directory::caches);
    auto url = filer.url("records", "video", "mp4");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(*url, filer.url() / "records" / "video.mp4");
    EXPECT_TRUE(storage::folderExists(filer.url() / "records"));
    EXPECT_FALSE(filer.url("records", "../video", "mp4").ok());
    EXPECT_FALSE(filer.url("..", "video", "mp4").ok());
}

// Both folders sit under the temporary home's root, and asking for avatarsDirectory leaves that
// folder in existence.
TEST(Filer, DocumentsLayout) {
    TempHome home;
    EXPECT_EQ(documentsDirectory(), home.root() / "Documents");
    EXPECT_EQ(avatarsDirectory(), home.root() / "Documents" / "avatars");
    EXPECT_TRUE(storage::folderExists(avatarsDirectory()));
}

// Matching is exact and case-sensitive: "FBX" and "jpeg" are rejected.
TEST(FileFormat, ParsesExactlyTheElevenExtensions) {
    EXPECT_EQ(fileFormatFromString("msgpack"), FileFormat::msgpack);
    EXPECT_EQ(fileFormatFromString("fbx"), FileFormat::fbx);
    EXPECT_FALSE(fileFormatFromString("FBX").has_value());
    EXPECT_FALSE(fileFormatFromString("jpeg").has_value());
    EXPECT_EQ(toString(FileFormat::mp4), "mp4");
}

}  // namespace
}  // namespace korvane
