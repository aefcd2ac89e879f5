// ctest-label: catalogue
#include "app/core/downloads/image_operation.h"

#include <gtest/gtest.h>

#include "platform/dispatch/main_loop.h"
#include "platform/net/image_loader.h"
#include "platform/storage/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fixture_files.h"
#include "tests/support/static_file_server.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::pumpMainUntil;
using platform::Result;
using platform::image::Image;

namespace {

// The loader is shared, so SetUp allows plain-http loopback addresses and TearDown puts back the
// default policy. The fixture picture is copied into the storage root, which the HTTP server and
// the blob storage both serve.
class ImageOperationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::net::ImageLoader::shared().setAddressPolicy({.allowInsecureLoopback = true});
        korvane::test::copyStorageObject(storageRoot, "animations/_v1_0_0/cover/abc.png",
                                         "catalogue/background.png");
    }
    // Starts the producer and checks that the completion comes later, on the main loop.
    Result<Image> runLater(ImageOperationProtocol& producer) {
        std::optional<Result<Image>> outcome;
        producer.start([&](const Result<Image>& result) {
            // The completion must run on the main loop even when the picture is already held in
            // memory.
            EXPECT_TRUE(platform::dispatch::main().isCurrent());
            outcome = result;
        });
        EXPECT_FALSE(outcome) << "answered before start returned";
        // If pumping gives up, the result is a failure with "no completion" rather than a hang.
        if (!pumpMainUntil([&] { return outcome.has_value(); }))
            return platform::fail("no completion");
        return *outcome;
    }
    Result<Image> runNow(ImageOperationProtocol& producer) {
        std::optional<Result<Image>> outcome;
        producer.start([&](const Result<Image>& result) { outcome = result; });
        // Any producer that does not answer inside start() is reported here as "not synchronous".
        if (!outcome) return platform::fail("not synchronous");
        return *outcome;
    }

    void TearDown() override { platform::net::ImageLoader::shared().setAddressPolicy({}); }

    // Fields are set up in order of declaration: storageRoot uses home, and the server and the
    // storage use storageRoot, so this order must stay.
    korvane::test::TempHome home;
    fs::path storageRoot = home.root() / "storage";
    korvane::test::StaticFileServer server{storageRoot};
    korvane::test::ScopedBlobStorage storage{storageRoot.string()};
};

}  // namespace

// A second start() on the same producer still answers later on the main loop, while the server
// counts only one request, so the repeat is not fetched over the network again.
TEST_F(ImageOperationTest, WebPictureArrivesOnTheMainLoopEvenFromMemory) {
    ImageOperationURL producer(server.baseAddress() + "/animations/_v1_0_0/cover/abc.png");
    auto first = runLater(producer);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->width(), 8);
    auto repeat = runLater(producer);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ImageOperationTest, StorageAddressesReadTheStorage) {
    ImageOperationURL stored("gs://korvane-catalogue/animations/_v1_0_0/cover/abc.png");
    auto picture = runLater(stored);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->height(), 6);
    ImageOperationURL missing("gs://korvane-catalogue/animations/_v1_0_0/cover/none.png");
    EXPECT_FALSE(runLater(missing));
}

TEST_F(ImageOperationTest, LocalFilesAreNeverReachedThroughAnAddress) {
    ImageOperationURL local("file://" +
                            (storageRoot / "animations/_v1_0_0/cover/abc.png").string());
    auto refused = runLater(local);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("only http and https"), std::string::npos);
}

// Local pictures answer inside start(). A missing file fails with the "ImageLocalOperationURL
// error: " prefix and the file name, and a file that is not a picture fails with "image dont
// exist".
TEST_F(ImageOperationTest, LocalPictureReadsAtOnceOrSaysWhy) {
    ImageLocalOperationURL picture(korvane::test::fixtureFile("catalogue/background.png"));
    auto read = runNow(picture);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width(), 8);

    ImageLocalOperationURL missing(home.root() / "none.png");
    auto notThere = runNow(missing);
    ASSERT_FALSE(notThere);
    EXPECT_TRUE(notThere.error().message.starts_with("ImageLocalOperationURL error: "))
        << notThere.error();
    EXPECT_NE(notThere.error().message.find("none.png"), std::string::npos);

    ASSERT_TRUE(
        platform::storage::writeAtomically(home.root() / "text.png", std::string("just text")));
    ImageLocalOperationURL text(home.root() / "text.png");
    auto notAPicture = runNow(text);
    ASSERT_FALSE(notAPicture);
    EXPECT_EQ(notAPicture.error().message, "ImageLocalOperationURL error: image dont exist");
}
