// ctest-label: catalogue
#include "app/core/downloads/video_server_operation.h"

#include <gtest/gtest.h>

#include "platform/dispatch/main_loop.h"
#include "platform/net/http_error.h"
#include "platform/storage/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/static_file_server.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::pumpMainUntil;
using platform::Result;

namespace {

class VideoServerOperationTest : public ::testing::Test {
  protected:
    // Every test starts with a 4096-byte file at clips/abc.mp4 on the local server.
    void SetUp() override { korvane::test::putStorageObject(served, "clips/abc.mp4", 4096); }

    std::shared_ptr<VideoServerOperation> make(const std::string& name,
                                               std::shared_ptr<Networking> over = nullptr) {
        // The version manager is set to version 2 of "abc" as mp4 in the "preview" folder, with no
        // old version. A networking object passed to make replaces the fixture's own.
        auto manager = VersionManager::make(2, OldVersionType::doesntExist(), FileFormat::mp4,
                                            "abc", "preview", filer);
        return VideoServerOperation::make(filer, over ? over : networking,
                                          server.baseAddress() + "/clips/" + name, *manager);
    }
    Result<fs::path> run(VideoServerOperation& producer) {
        std::optional<Result<fs::path>> outcome;
        producer.start([&](const Result<fs::path>& result) { outcome = result; });
        // Downloads never answer inside start(); the result comes later through the main loop.
        EXPECT_FALSE(outcome) << "a download answered at once";
        if (!pumpMainUntil([&] { return outcome.has_value(); }))
            return platform::fail("no completion");
        return *outcome;
    }

    korvane::test::TempHome home;
    fs::path served = home.root() / "served";
    korvane::test::StaticFileServer server{served};
    Filer filer = Filer::at(home.root() / "Caches");
    std::shared_ptr<Networking> networking = Networking::make({.allowInsecureLoopback = true});
};

}  // namespace

TEST_F(VideoServerOperationTest, DownloadsOnAMissAndHitsAfterwards) {
    ASSERT_TRUE(filer.createFolder("preview"));
    auto producer = make("abc.mp4");
    auto downloaded = run(*producer);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(*downloaded, home.root() / "Caches/preview/abc_v2.mp4");
    EXPECT_EQ(fs::file_size(*downloaded), 4096u);
    EXPECT_EQ(networking->cache().cachedResponse(server.baseAddress() + "/clips/abc.mp4")->size(),
              4096u);

    // The second start is a hit: it answers at once and the server still counts one request.
    std::optional<Result<fs::path>> hit;
    producer->start([&](const Result<fs::path>& result) { hit = result; });
    ASSERT_TRUE(hit && *hit);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A missing file fails with an HttpError of kind statusCode. Networking made with true as the
// second argument keeps no cached response.
TEST_F(VideoServerOperationTest, ErrorsPassUnchangedAndACacheCanBeOff) {
    auto missing = run(*make("none.mp4"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(platform::net::HttpError::kindOf(missing.error()),
              platform::net::HttpError::Kind::statusCode);

    ASSERT_TRUE(filer.createFolder("preview"));
    auto uncached = Networking::make({.allowInsecureLoopback = true}, true);
    ASSERT_TRUE(run(*make("abc.mp4", uncached)));
    EXPECT_FALSE(uncached->cache().cachedResponse(server.baseAddress() + "/clips/abc.mp4"));
}

TEST_F(VideoServerOperationTest, CancelStopsTheDownload) {
    // The server holds its answers, so the cancel lands while the download is still running; the
    // completion then carries an HttpError of kind cancelled.
    server.holdAnswers(true);
    auto producer = make("abc.mp4");
    std::optional<Result<fs::path>> outcome;
    producer->start([&](const Result<fs::path>& result) { outcome = result; });
    producer->cancel();
    ASSERT_TRUE(pumpMainUntil([&] { return outcome.has_value(); }));
    server.holdAnswers(false);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(platform::net::HttpError::kindOf(outcome->error()),
              platform::net::HttpError::Kind::cancelled);
}
