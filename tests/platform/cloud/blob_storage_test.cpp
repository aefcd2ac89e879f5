// ctest-label: catalogue
#include "platform/cloud/blob_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/storage/files.h"
#include "tests/support/static_file_server.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace platform::cloud;
using platform::Result;
using Bytes = BlobStorage::Bytes;

namespace {

// Also the default maxSize of download() and the exact size of exact.mp4, so over.mp4, one byte
// larger, is the smallest file that has to be refused.
constexpr int64_t kLimit = 10 * 1024 * 1024;  // the catalogue's limit, 10,485,760 bytes

// Waits on the test thread for the one completion of a download.
class Outcome {
  public:
    // The completion holds a raw this, so the Outcome has to stay alive for as long as the task
    // may still call it. The storage's callback queue is captured when the completion is made.
    StorageDownloadTask::Completion completion(const BlobStorage& storage) {
        return [this, queue = storage.callbackQueue()](const Result<Bytes>& result) {
            std::lock_guard lock(mutex_);
            // Overwritten on every call, so after several completions it tells only about the last
            // one.
            onCallbackQueue_ = queue->isCurrent();
            results_.push_back(result);
            changed_.notify_all();
        };
    }
    // Waits while `progress` (the bytes the server sent) advances: a download of megabytes
    // takes as long as the machine lets it. Gives up when nothing came for 30 s.
    Result<Bytes> wait(const std::function<double()>& progress = [] { return 0.0; }) {
        // The predicate runs under the lock, so progress() is sampled here too. A wake-up with no
        // result means the server sent more bytes: the baseline moves and a fresh 30 s window
        // starts. The loop ends on a result, or on a window with no change. For example, 4 MB sent
        // and then 30 s of silence gives up with results_ still empty. In the Folder variant
        // progress stays 0, so only a result or the timeout ends the wait.
        std::unique_lock lock(mutex_);
        double seen = progress();
        for (;;) {
            if (changed_.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return !results_.empty() || progress() != seen; }) &&
                results_.empty()) {
                seen = progress();
                continue;
            }
            break;
        }
        // Only the first completion is returned; any later ones stay in results_ where count() can
        // see them.
        if (results_.empty()) return platform::fail("no completion");
        return results_.front();
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return results_.size();
    }
    bool onCallbackQueue() {
        std::lock_guard lock(mutex_);
        return onCallbackQueue_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Result<Bytes>> results_;
    bool onCallbackQueue_ = false;
};

// The parameter picks the backend: false reads the files straight from root, and true serves the
// same files through a local HTTP server.
class BlobStorageTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        root = home.root() / "storage";
        // exact.mp4 and over.mp4 straddle kLimit by one byte; the third name holds a space to test
        // escaping.
        put("animations/_v1_0_0/preview/exact.mp4", static_cast<size_t>(kLimit));
        put("animations/_v1_0_0/preview/over.mp4", static_cast<size_t>(kLimit) + 1);
        put("animations/_v1_0_0/sound/with space.mp4", 3);
        // server stays null in the Folder variant, and the tests branch on that null to skip
        // HTTP-only checks.
        if (GetParam()) server = std::make_unique<korvane::test::StaticFileServer>(root);
        storage = std::make_unique<BlobStorage>(GetParam() ? server->baseAddress() : root.string());
    }
    void put(const std::string& relative, size_t size) {
        ASSERT_TRUE(platform::storage::createFolders((root / relative).parent_path()));
        ASSERT_TRUE(platform::storage::writeAtomically(root / relative, Bytes(size, 'x')));
    }
    Result<Bytes> download(const std::string& path, int64_t maxSize = kLimit) {
        Outcome outcome;
        auto task =
            storage->getData(storage->reference(path), maxSize, outcome.completion(*storage));
        // task is held in a local until the wait returns. Progress is the server's sent byte
        // count, or a constant 0 when there is no server.
        auto result = outcome.wait([&] { return server ? double(server->bytesSent()) : 0.0; });
        // Each download made through this helper also checks that its completion ran on the
        // storage's callback queue.
        EXPECT_TRUE(outcome.onCallbackQueue());
        return result;
    }

    korvane::test::TempHome home;
    fs::path root;
    std::unique_ptr<korvane::test::StaticFileServer> server;
    std::unique_ptr<BlobStorage> storage;
};

}  // namespace

TEST_P(BlobStorageTest, LimitPassesExactlyAtItsEdge) {
    auto exact = download("animations/_v1_0_0/preview/exact.mp4");
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), static_cast<size_t>(kLimit));

    auto over = download("animations/_v1_0_0/preview/over.mp4");
    ASSERT_FALSE(over);
    EXPECT_EQ(storageErrorCode(over.error()), StorageErrorCode::downloadSizeExceeded)
        << over.error();
}

TEST_P(BlobStorageTest, FailuresCarryTheirCause) {
    auto missing = download("animations/_v1_0_0/preview/nothing.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(storageErrorCode(missing.error()), StorageErrorCode::objectNotFound)
        << missing.error();

    // A parent step, an empty segment and an empty path must each be refused as invalidReference.
    for (const char* unsafe : {"animations/../secret", "animations//x", ""}) {
        auto refused = download(unsafe);
        ASSERT_FALSE(refused) << unsafe;
        EXPECT_EQ(storageErrorCode(refused.error()), StorageErrorCode::invalidReference) << unsafe;
    }
    if (server) {
        // The only request is the one for nothing.mp4; the three refused references never reach
        // the server.
        EXPECT_EQ(server->requests().size(), 1u);  // refused paths never leave
    }
}

TEST_P(BlobStorageTest, NamesAreUsedAsGivenAndEscapedOnTheWire) {
    auto sound = download("animations/_v1_0_0/sound/with space.mp4");
    ASSERT_TRUE(sound) << sound.error();
    EXPECT_EQ(sound->size(), 3u);
    if (server) {
        // The reference keeps the space as given; only the request line carries it as %20.
        EXPECT_EQ(server->requests().back(), "/animations/_v1_0_0/sound/with%20space.mp4");
    }
}

TEST_P(BlobStorageTest, CancelEndsTheDownloadWithOneCompletion) {
    // In the Http variant the server withholds its answers, so cancel() lands before any data can
    // arrive.
    if (server) server->holdAnswers(true);
    Outcome outcome;
    auto task = storage->getData(storage->reference("animations/_v1_0_0/preview/exact.mp4"), kLimit,
                                 outcome.completion(*storage));
    task->cancel();
    auto result = outcome.wait();
    ASSERT_FALSE(result);
    EXPECT_EQ(storageErrorCode(result.error()), StorageErrorCode::cancelled);
    if (server) server->holdAnswers(false);
    // A second cancel after the server is released must not produce another completion.
    task->cancel();
    // Whatever the transfer does afterwards, nothing else arrives.
    auto settle = std::make_shared<std::atomic<bool>>(false);
    // The flag is owned through a shared_ptr, so the posted lambda never points at a dead local.
    // The count is read only after the callback queue has run this marker, which is posted after
    // the second cancel.
    storage->callbackQueue()->async([settle] { *settle = true; });
    while (!*settle) std::this_thread::yield();
    EXPECT_EQ(outcome.count(), 1u);
}

// Each test runs twice, named Folder for false and Http for true.
INSTANTIATE_TEST_SUITE_P(FolderAndServedCopy, BlobStorageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Http" : "Folder"; });

TEST(BlobStorageAddresses, StorageAddressesBecomeReferences) {
    EXPECT_EQ(
        BlobStorage::referenceForURL("gs://bucket/animations/_v1_0_0/cover/a.png")->fullPath(),
        "animations/_v1_0_0/cover/a.png");
    EXPECT_FALSE(BlobStorage::referenceForURL("https://example.com/a.png"));
    EXPECT_FALSE(BlobStorage::referenceForURL("gs://bucket-only"));
}
