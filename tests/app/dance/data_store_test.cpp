// ctest-label: catalogue
#include "app/dance/data_store.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/core/core_data_container.h"
#include "app/core/operations/async_operation.h"
#include "app/core/settings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/operation_lines.h"
#include "tests/support/static_file_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::pumpMainUntil;
using namespace std::chrono_literals;

namespace {

// Paths of the four objects a dance needs, relative to the served storage root; tests remove them
// there and putAll restores them.
constexpr const char* kPreview = "animations/_v1_0_0/preview/groove.mp4";
constexpr const char* kSound = "animations/_v1_0_0/sound/groove.mp4";
constexpr const char* kArchive = "animations/_v1_0_0/animation_password_zip/groove.zip";
constexpr const char* kCover = "animations/_v1_0_0/cover/groove.png";

using test::OperationLines;

// Members initialize in declaration order: the temp home, the storage root inside it, a file
// server on that root, blob storage pointed at the server, then the store.
class DataStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetPersistentContainer();
        putAll();
    }
    void TearDown() override { resetPersistentContainer(); }

    // Copies the fixture files into place and builds the animation archive as an AES-256 zip whose
    // groove.fbx holds "model", with the Settings password or an empty one when unset; tests call
    // it again to restore removed assets.
    void putAll() {
        korvane::test::copyStorageObject(storageRoot, kPreview, "catalogue/preview.mp4");
        korvane::test::copyStorageObject(storageRoot, kSound, "catalogue/sound.mp4");
        korvane::test::copyStorageObject(storageRoot, kCover, "catalogue/background.png");
        ASSERT_TRUE(platform::storage::createFolders((storageRoot / kArchive).parent_path()));
        auto password = Settings::shared().textOr("/catalogue/animationArchivePassword", "");
        ASSERT_TRUE(korvane::test::writeZipFixture(
            storageRoot / kArchive, korvane::test::animationArchiveEntries("groove.fbx", "model"),
            korvane::test::ZipEncryption::aes256, password));
    }
    // Each call makes a new snapshot of the same "groove" dance at version 1, with default scene
    // parameters so the parsed result carries them.
    DanceModel dance() {
        DanceDocumentInfo info;
        info.title = "Groove";
        info.version = 1;
        info.previewUrl = "gs://korvane/" + std::string(kPreview);
        info.backgroundUrl = "gs://korvane/" + std::string(kCover);
        info.sceneParameters = SceneParameters{};
        auto made = DanceModel::initFromServer(DanceDocument{"groove", info});
        EXPECT_TRUE(made) << made.error();
        return *made;
    }
    fs::path caches() const { return platform::storage::AppFolders::current().caches; }

    korvane::test::TempHome home;
    fs::path storageRoot = home.root() / "storage";
    korvane::test::StaticFileServer server{storageRoot};
    korvane::test::ScopedBlobStorage storage{server.baseAddress()};
    std::shared_ptr<DataStore> store = DataStore::make();
};

}  // namespace

TEST_F(DataStoreTest, PreparesADanceFromItsFourDownloadsAndKeepsIt) {
    auto groove = dance();
    // The outer optional records that the callback ran, the inner one whether it got a parsed
    // dance.
    std::optional<std::optional<ParsedDanceModel>> outcome;
    store->load(groove, [&](const std::optional<ParsedDanceModel>& parsed) { outcome = parsed; });
    // Loading is asynchronous: nothing is delivered until the main loop runs.
    EXPECT_FALSE(outcome);
    ASSERT_TRUE(pumpMainUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    const auto& parsed = **outcome;
    EXPECT_EQ(parsed.id, "groove");
    // Each download lands in the caches folder under a name holding the id and version 1; the
    // archive is unzipped, so the animation file holds the entry's text.
    EXPECT_EQ(parsed.previewURL, caches() / "preview/groove_v1.mp4");
    EXPECT_EQ(parsed.soundUrl, caches() / "sound/sound_groove_v1.mp4");
    EXPECT_EQ(parsed.animationURL, caches() / "animations/fbx_groove_v1.fbx");
    EXPECT_EQ(platform::storage::readText(parsed.animationURL).valueOr(""), "model");
    EXPECT_EQ(fs::file_size(parsed.soundUrl), fs::file_size(storageRoot / kSound));
    EXPECT_EQ(parsed.backgroundImage.width(), 8);
    EXPECT_TRUE(parsed.sceneParameters);
    EXPECT_EQ(store->itemDictionary.get().count(groove), 1u);
    // One request per asset, four in all.
    EXPECT_EQ(server.requests().size(), 4u);

    // Prepared dances answer at once and start nothing.
    bool answered = false;
    store->load(groove, [&](const auto& again) { answered = again.has_value(); });
    // This answer comes inside load itself, before any loop runs.
    EXPECT_TRUE(answered);
    // A new store finds the files in the versioned cache (the picture is read again).
    auto other = DataStore::make();
    std::optional<std::optional<ParsedDanceModel>> cached;
    other->load(dance(), [&](const auto& result) { cached = result; });
    ASSERT_TRUE(pumpMainUntil([&] { return cached.has_value(); }));
    EXPECT_TRUE(*cached);
    // Only the cover is fetched again, raising the count from 4 to 5.
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(server.requests().back(), "/" + std::string(kCover));
}

TEST_F(DataStoreTest, EveryCallerOfOneDanceIsServedByOneProvider) {
    auto groove = dance();
    int first = 0, second = 0;
    // Success adds 1 and failure 100, so first and second both ending at 1 shows each callback ran
    // once with a parsed dance.
    store->load(groove, [&](const auto& parsed) { first += parsed ? 1 : 100; });
    store->load(groove);  // a prefetch joins without dropping anyone
    store->load(groove, [&](const auto& parsed) { second += parsed ? 1 : 100; });
    EXPECT_EQ(store->loadingCount(), 1u);
    ASSERT_TRUE(pumpMainUntil([&] { return first + second >= 2; }));
    // Running the loop 20 ms more lets any second delivery arrive before the counts are checked.
    platform::dispatch::main().runFor(20ms);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // Three loads share one provider, so the four assets are fetched once.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(DataStoreTest, EachMissingAssetFailsWithItsMessageAndALaterLoadTriesAgain) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {kPreview, "CreateParsedDanceOperation cant previewURL"},
        {kSound, "CreateParsedDanceOperation cant get soundURL"},
        {kArchive, "CreateParsedDanceOperation cant get animationURL"},
        {kCover, "CreateParsedDanceOperation cant get backgroundImage"},
    };
    // Each case clears the cache so nothing is served locally, then removes one asset from the
    // server so exactly that download fails.
    for (const auto& [asset, message] : cases) {
        SCOPED_TRACE(message);
        fs::remove_all(caches());
        fs::remove(storageRoot / asset);
        auto groove = dance();
        OperationLines lines;
        auto providersBefore = store->loadingCount();
        std::optional<std::optional<ParsedDanceModel>> failed;
        store->load(groove, [&](const auto& parsed) { failed = parsed; });
        ASSERT_TRUE(pumpMainUntil([&] { return failed.has_value(); }));
        // A failed load hands the callback an empty optional rather than skipping it.
        EXPECT_FALSE(*failed);
        EXPECT_TRUE(lines.contains(std::string("Operation ❌: ") + message));
        // The output operation writes its line just after it has handed over nothing.
        EXPECT_TRUE(pumpMainUntil([&] {
            return lines.contains(
                "Operation ❌: OutputOperation cant get value for key: "
                "operation.parsedDanceDownloadValue");
        }));
        // The failure is not kept and its provider is removed, so after putAll restores the asset
        // the same dance loads again.
        EXPECT_EQ(store->itemDictionary.get().count(groove), 0u);
        EXPECT_EQ(store->loadingCount(), providersBefore);  // the failed provider is gone

        putAll();
        std::optional<std::optional<ParsedDanceModel>> retried;
        store->load(groove, [&](const auto& parsed) { retried = parsed; });
        ASSERT_TRUE(pumpMainUntil([&] { return retried.has_value(); }));
        EXPECT_TRUE(*retried);
    }
}

TEST_F(DataStoreTest, CancelAllCallsNothingAndKeepsPreparedDances) {
    auto prepared = dance();
    std::optional<std::optional<ParsedDanceModel>> done;
    store->load(prepared, [&](const auto& parsed) { done = parsed; });
    ASSERT_TRUE(pumpMainUntil([&] { return done.has_value(); }));

    // With the cache cleared and the server holding its answers, the second dance's load is still
    // pending when cancelAll runs.
    fs::remove_all(caches());
    server.holdAnswers(true);
    bool called = false;
    store->load(dance(), [&](const auto&) { called = true; });
    store->cancelAll();
    EXPECT_EQ(store->loadingCount(), 0u);
    server.holdAnswers(false);
    // Releasing the answers and running 100 ms shows the cancelled callback is never called.
    platform::dispatch::main().runFor(100ms);
    EXPECT_FALSE(called);

    bool served = false;
    // Prepared dances survive cancelAll and still answer at once.
    store->load(prepared, [&](const auto& parsed) { served = parsed.has_value(); });
    EXPECT_TRUE(served);
}

TEST_F(DataStoreTest, AStoreReleasedWhileLoadingDropsTheResult) {
    bool called = false;
    store->load(dance(), [&](const auto&) { called = true; });
    // Dropping the last reference to the store while its load is running means the callback is not
    // called, even after the loop runs 100 ms.
    store.reset();
    platform::dispatch::main().runFor(100ms);
    EXPECT_FALSE(called);
}
