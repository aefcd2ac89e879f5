// ctest-label: catalogue
#include "app/core/downloads/video_storage_operation.h"

#include <gtest/gtest.h>

#include "app/core/downloads/catalogue_download.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/static_file_server.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::pumpMainUntil;
using korvane::test::pumpMainWhileAdvancing;
using platform::Result;

namespace {

// Fixture for the video download tests. Each test gets a temporary home, a static file server that
// serves the files under storageRoot, and blob storage pointed at that server's address. Members
// are built in declaration order, so storageRoot is computed from home before the server reads it,
// and the server exists before the storage takes its baseAddress.
class VideoStorageOperationTest : public ::testing::Test {
  protected:
    // Resolved again on each call from AppFolders::current(), so it follows the folders of
    // whatever home is in effect.
    fs::path caches() const { return platform::storage::AppFolders::current().caches; }
    // Plants a small file under caches, making its parent folders first because writeAtomically
    // writes into them. An ASSERT inside a void helper only returns from the helper; the test
    // itself goes on.
    void putCached(const std::string& relative) {
        ASSERT_TRUE(platform::storage::createFolders((caches() / relative).parent_path()));
        ASSERT_TRUE(platform::storage::writeAtomically(caches() / relative, std::string("cached")));
    }
    // On failure it records a non-fatal failure and returns nullptr. The name handed to make is
    // toString(type), so FileType::preview and FileType::sound give the folders "preview" and
    // "sound" used in the paths below.
    std::shared_ptr<VideoStorageOperation> make(FileType type, int64_t version, OldVersionType old,
                                                const std::string& id = "abc") {
        auto made =
            VideoStorageOperation::make(id, type, std::string(toString(type)), version, old);
        EXPECT_TRUE(made) << made.error();
        return made ? *made : nullptr;
    }
    // Starts the producer; the completion must come later, on the main loop.
    Result<fs::path> runDownload(VideoStorageOperation& producer) {
        // outcome stays empty until the callback runs. Checking it right after start shows whether
        // start completed synchronously.
        std::optional<Result<fs::path>> outcome;
        producer.start([&](const Result<fs::path>& result) {
            EXPECT_TRUE(platform::dispatch::main().isCurrent());
            outcome = result;
        });
        EXPECT_FALSE(outcome) << "a download answered at once";
        // A download of megabytes takes as long as the machine lets it: waited for while its
        // bytes come.
        if (!pumpMainWhileAdvancing([&] { return outcome.has_value(); },
                                    [&] { return double(server.bytesSent()); }))
            return platform::fail("no completion");
        // Only reached once the predicate has turned true, so outcome holds a value here.
        return *outcome;
    }

    // Destroyed last, after the server and storage declared below it have gone.
    korvane::test::TempHome home;
    fs::path storageRoot = home.root() / "storage";
    korvane::test::StaticFileServer server{storageRoot};
    // Takes the address of the server declared just above it, so it must stay declared after
    // server.
    korvane::test::ScopedBlobStorage storage{server.baseAddress()};
};

}  // namespace

// A cache hit needs the file named <id>_v<version>.mp4 in the type's folder; version 3 gives
// preview/abc_v3.mp4. With sameAsNew nothing is removed. The callback runs inside start, and the
// server sees no request. Calling cancel before start, or after completion, changes nothing.
TEST_F(VideoStorageOperationTest, CacheHitCompletesAtOnceWithoutAsking) {
    putCached("preview/abc_v3.mp4");
    auto producer = make(FileType::preview, 3, OldVersionType::sameAsNew());
    producer->cancel();  // nothing to stop yet
    std::optional<Result<fs::path>> outcome;
    producer->start([&](const Result<fs::path>& result) { outcome = result; });
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(**outcome, caches() / "preview/abc_v3.mp4");
    producer->cancel();
    EXPECT_TRUE(server.requests().empty());
}

// The outdated version 2 file is deleted and version 3 is downloaded. The server path uses the
// bare id (preview/abc.mp4), with no version. A second start finds the v3 file locally and answers
// at once, so the request count stays at 1.
TEST_F(VideoStorageOperationTest, OutdatedVersionMakesWayForTheDownload) {
    putCached("preview/abc_v2.mp4");
    korvane::test::copyStorageObject(storageRoot, "animations/_v1_0_0/preview/abc.mp4",
                                     "catalogue/preview.mp4");
    auto producer = make(FileType::preview, 3, OldVersionType::existButNotSameAsNew(2));
    auto result = runDownload(*producer);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, caches() / "preview/abc_v3.mp4");
    EXPECT_FALSE(fs::exists(caches() / "preview/abc_v2.mp4"));
    EXPECT_EQ(fs::file_size(*result),
              fs::file_size(storageRoot / "animations/_v1_0_0/preview/abc.mp4"));

    // Started again, it is a cache hit.
    std::optional<Result<fs::path>> again;
    producer->start([&](const Result<fs::path>& hit) { again = hit; });
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The remote path is sound/abc.mp4, but the local name gets a "sound_" prefix plus the version
// suffix: sound/sound_abc_v3.mp4.
TEST_F(VideoStorageOperationTest, SoundIsFetchedByItsBareIdAndCachedWithPrefix) {
    korvane::test::copyStorageObject(storageRoot, "animations/_v1_0_0/sound/abc.mp4",
                                     "catalogue/sound.mp4");
    auto result = runDownload(*make(FileType::sound, 3, OldVersionType::doesntExist()));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, caches() / "sound/sound_abc_v3.mp4");
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/animations/_v1_0_0/sound/abc.mp4"});
}

// The limit is inclusive. A file of exactly kCatalogueDownloadLimit bytes is stored. One byte more
// fails with the size message and leaves no cache file. A missing object fails with a different
// message that contains "does not exist".
TEST_F(VideoStorageOperationTest, OnlyTheTooLargeCaseSaysSo) {
    korvane::test::putStorageObject(storageRoot, "animations/_v1_0_0/preview/edge.mp4",
                                    kCatalogueDownloadLimit);
    korvane::test::putStorageObject(storageRoot, "animations/_v1_0_0/preview/over.mp4",
                                    kCatalogueDownloadLimit + 1);

    auto edge = runDownload(*make(FileType::preview, 1, OldVersionType::doesntExist(), "edge"));
    ASSERT_TRUE(edge) << edge.error();
    EXPECT_EQ(fs::file_size(*edge), static_cast<uintmax_t>(kCatalogueDownloadLimit));

    auto over = runDownload(*make(FileType::preview, 1, OldVersionType::doesntExist(), "over"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Cant get such big file");
    EXPECT_FALSE(fs::exists(caches() / "preview/over_v1.mp4"));

    auto missing =
        runDownload(*make(FileType::preview, 1, OldVersionType::doesntExist(), "missing"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message, "Cant get such big file");
    EXPECT_NE(missing.error().message.find("does not exist"), std::string::npos) << missing.error();
}

// holdAnswers keeps the server from replying, so cancel arrives while the request is still in
// flight. The completion still comes through the main loop, carries the cancelled storage code,
// and leaves no cache file behind.
TEST_F(VideoStorageOperationTest, CancelStopsARunningDownload) {
    korvane::test::putStorageObject(storageRoot, "animations/_v1_0_0/preview/abc.mp4", 64 * 1024);
    server.holdAnswers(true);
    auto producer = make(FileType::preview, 3, OldVersionType::doesntExist());
    std::optional<Result<fs::path>> outcome;
    producer->start([&](const Result<fs::path>& result) { outcome = result; });
    producer->cancel();
    ASSERT_TRUE(pumpMainUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(platform::cloud::storageErrorCode(outcome->error()),
              platform::cloud::StorageErrorCode::cancelled);
    EXPECT_FALSE(fs::exists(caches() / "preview/abc_v3.mp4"));
}

// The id becomes part of a cache path, so dot names, the empty id and ids containing a slash are
// rejected by make itself, before any download starts.
TEST_F(VideoStorageOperationTest, UnsafeDocumentIdsAreRefused) {
    for (const char* id : {"..", ".", "", "a/b"}) {
        EXPECT_FALSE(VideoStorageOperation::make(id, FileType::sound, "sound", 1,
                                                 OldVersionType::doesntExist()))
            << id;
    }
}
