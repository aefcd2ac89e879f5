// ctest-label: catalogue
#include "app/core/downloads/storage_unzip_url_operation.h"

#include <gtest/gtest.h>

#include "app/core/downloads/catalogue_download.h"
#include "app/core/settings.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::pumpMainUntil;
using korvane::test::ZipEncryption;
using korvane::test::ZipFixtureEntry;
using platform::Result;

namespace {

// The archive password comes from settings and falls back to an empty string. The first test
// requires it to be non-empty, so the archives really are encrypted.
std::string archivePassword() {
    return Settings::shared().textOr("/catalogue/animationArchivePassword", "");
}

class StorageUnzipURLOperationTest : public ::testing::Test {
  protected:
    fs::path caches() const { return platform::storage::AppFolders::current().caches; }
    // Archives sit under animations/_v1_0_0/animation_password_zip as "<id>.zip" in the storage
    // root.
    fs::path remoteArchive(const std::string& id) const {
        return storageRoot / "animations/_v1_0_0/animation_password_zip" / (id + ".zip");
    }
    void putArchive(const std::string& id, const std::vector<ZipFixtureEntry>& entries,
                    ZipEncryption encryption = ZipEncryption::aes256) {
        ASSERT_TRUE(platform::storage::createFolders(remoteArchive(id).parent_path()));
        ASSERT_TRUE(korvane::test::writeZipFixture(remoteArchive(id), entries, encryption,
                                                   archivePassword()));
    }
    // The defaults are version 3 and no old version. When make fails, the error is recorded as a
    // test failure and null is returned.
    std::shared_ptr<StorageUnzipURLOperation> make(
        const std::string& id, int64_t version = 3,
        OldVersionType old = OldVersionType::doesntExist()) {
        auto made =
            StorageUnzipURLOperation::make(id, archivePassword(), version, old, "animations",
                                           FileType::animation, FileType::animation_password_zip);
        EXPECT_TRUE(made) << made.error();
        return made ? *made : nullptr;
    }
    // run waits on the main loop for the completion and reports "no completion" if none comes.
    Result<fs::path> run(StorageUnzipURLOperation& producer) {
        std::optional<Result<fs::path>> outcome;
        producer.start([&](const Result<fs::path>& result) { outcome = result; });
        if (!pumpMainUntil([&] { return outcome.has_value(); }))
            return platform::fail("no completion");
        return *outcome;
    }
    // Nothing of any extraction is left in the work area.
    bool workAreaIsClean() const {
        // A missing work folder counts as clean, just as an empty one does.
        auto entries = platform::storage::listFolder(caches() / "unzipped");
        return !entries || entries->empty();
    }

    korvane::test::TempHome home;
    fs::path storageRoot = home.root() / "storage";
    korvane::test::ScopedBlobStorage storage{storageRoot.string()};
};

}  // namespace

// Both AES-256 and traditional encryption must work. For id "abc" at version 3, only
// "fbx_abc_v3.fbx" remains in the animations cache: the downloaded zip_abc.zip is gone and the
// work area is clean.
TEST_F(StorageUnzipURLOperationTest, KeepsOnlyTheTopLevelModelUnderItsVersionedName) {
    ASSERT_FALSE(archivePassword().empty());
    for (auto encryption : {ZipEncryption::aes256, ZipEncryption::traditional}) {
        SCOPED_TRACE(static_cast<int>(encryption));
        // Clearing the cache keeps the second pass from finding the first pass's result.
        fs::remove_all(caches() / "animations");
        putArchive("abc", korvane::test::animationArchiveEntries("dance.fbx", "the model"),
                   encryption);
        auto result = run(*make("abc"));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, caches() / "animations/fbx_abc_v3.fbx");
        EXPECT_EQ(platform::storage::readText(*result).valueOr(""), "the model");
        EXPECT_FALSE(fs::exists(caches() / "animations/zip_abc.zip"));
        EXPECT_EQ(platform::storage::listFolder(caches() / "animations")->size(), 1u);
        EXPECT_TRUE(workAreaIsClean());
    }
}

TEST_F(StorageUnzipURLOperationTest, CacheHitAndOutdatedModel) {
    ASSERT_TRUE(platform::storage::createFolders(caches() / "animations"));
    ASSERT_TRUE(platform::storage::writeAtomically(caches() / "animations/fbx_abc_v2.fbx",
                                                   std::string("old")));
    putArchive("abc", {{"dance.fbx", "new"}});
    // When the stored version (2) differs from the new one (3), the outdated model file is
    // deleted.
    auto producer = make("abc", 3, OldVersionType::existButNotSameAsNew(2));
    ASSERT_TRUE(run(*producer));
    EXPECT_FALSE(fs::exists(caches() / "animations/fbx_abc_v2.fbx"));

    // With the remote archive removed, the second start can only succeed from the cached v3 file,
    // and it answers before start returns.
    fs::remove(remoteArchive("abc"));
    std::optional<Result<fs::path>> hit;
    producer->start([&](const Result<fs::path>& result) { hit = result; });
    ASSERT_TRUE(hit && *hit) << "a hit answers before start returns";
    EXPECT_EQ(**hit, caches() / "animations/fbx_abc_v3.fbx");
}

TEST_F(StorageUnzipURLOperationTest, ModelChoiceFollowsTheTopLevelRule) {
    struct Case {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
        std::optional<std::string> chosen;  // content of the kept model; none: no model
    };
    // Only top-level entries count: a nested model alone fails, the __MACOSX entry is skipped,
    // "model.fbx.bak" is accepted, and "a.fbx" wins over "b.fbx" even though it comes second in
    // the archive. With no model the error is "UnzipOperation: cant find dae file".
    const std::vector<Case> cases{
        {"only nested", {{"dance/model.fbx", "nested"}}, std::nullopt},
        {"resource fork beside", {{"__MACOSX/._model.fbx", "fork"}, {"model.fbx", "top"}}, "top"},
        {"bak counts", {{"model.fbx.bak", "bak"}, {"readme.txt", "x"}}, "bak"},
        {"first by name", {{"b.fbx", "b"}, {"a.fbx", "a"}}, "a"},
        {"no model at all", {{"readme.txt", "x"}}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        fs::remove_all(caches() / "animations");
        putArchive("abc", testCase.entries);
        auto result = run(*make("abc"));
        if (testCase.chosen) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(platform::storage::readText(*result).valueOr(""), *testCase.chosen);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "UnzipOperation: cant find dae file");
        }
        EXPECT_TRUE(workAreaIsClean());
    }
}

TEST_F(StorageUnzipURLOperationTest, WrongPasswordAndHostileArchivesFailCleanly) {
    ASSERT_TRUE(platform::storage::createFolders(remoteArchive("abc").parent_path()));
    // The archive is encrypted with a different password than the one the operation gets.
    ASSERT_TRUE(korvane::test::writeZipFixture(remoteArchive("abc"), {{"dance.fbx", "m"}},
                                               ZipEncryption::aes256, "another password"));
    auto wrong = run(*make("abc"));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().message.starts_with("UnzipOperationError: ")) << wrong.error();
    // The error text must not contain the password.
    EXPECT_EQ(wrong.error().message.find(archivePassword()), std::string::npos);
    // After a wrong password the downloaded zip stays in the cache, yet the work area is still
    // emptied.
    EXPECT_TRUE(fs::exists(caches() / "animations/zip_abc.zip"));
    EXPECT_TRUE(workAreaIsClean());

    // An entry whose path climbs out of the folder is refused. The whole extraction then fails:
    // nothing is written outside, and even the valid model is not kept.
    putArchive("abc", {{"dance.fbx", "m"}, {"../../escape.fbx", "x"}});
    auto hostile = run(*make("abc"));
    ASSERT_FALSE(hostile);
    EXPECT_NE(hostile.error().message.find("refused entry"), std::string::npos) << hostile.error();
    EXPECT_FALSE(fs::exists(caches() / "escape.fbx"));
    EXPECT_FALSE(fs::exists(caches() / "animations/fbx_abc_v3.fbx"));
    EXPECT_TRUE(workAreaIsClean());
}

TEST_F(StorageUnzipURLOperationTest, LeftoversOfAFailedExtractionNeverFeedTheNext) {
    // The model is written before the second entry fails on its own password.
    putArchive("abc", {{"dance.fbx", "half-way"},
                       {"second.bin", "x", ZipFixtureEntry::Kind::file, "other"}});
    // The first run fails after writing the model. The second archive has only a nested model, so
    // succeeding here would mean the first run's file had been reused.
    ASSERT_FALSE(run(*make("abc")));
    putArchive("abc", {{"nested/dance.fbx", "nested"}});
    auto next = run(*make("abc"));
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().message, "UnzipOperation: cant find dae file");
}

TEST_F(StorageUnzipURLOperationTest, DownloadFailuresKeepTheirCause) {
    // An object one byte over kCatalogueDownloadLimit is refused with "Cant get such big file". A
    // missing object gives an error mentioning "does not exist", and an id of ".." makes make
    // itself fail.
    korvane::test::putStorageObject(storageRoot,
                                    "animations/_v1_0_0/animation_password_zip/big.zip",
                                    kCatalogueDownloadLimit + 1);
    auto big = run(*make("big"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "Cant get such big file");
    auto missing = run(*make("missing"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("does not exist"), std::string::npos) << missing.error();
    EXPECT_FALSE(StorageUnzipURLOperation::make("..", "p", 1, OldVersionType::doesntExist(),
                                                "animations", FileType::animation,
                                                FileType::animation_password_zip));
}
