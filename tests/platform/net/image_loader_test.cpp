// ctest-label: catalogue
#include "platform/net/image_loader.h"

#include <gtest/gtest.h>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "tests/support/fixture_files.h"
#include "tests/support/static_file_server.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace platform::net;
using korvane::test::pumpMainUntil;
using platform::Result;
using platform::image::Image;

namespace {

// Members are built in declaration order, so home exists before server and loader read its root;
// SetUp then fills the folder the server reads from, before any test loads.
class ImageLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::storage::createFolders(served()));
        ASSERT_TRUE(platform::storage::copyReplacing(
            korvane::test::fixtureFile("catalogue/background.png"), served() / "background.png"));
        // notes.txt is a served file whose bytes are not a picture, used by FailuresSayWhy.
        ASSERT_TRUE(
            platform::storage::writeAtomically(served() / "notes.txt", std::string("no picture")));
    }
    fs::path served() const { return home.root() / "served"; }
    std::string address(const std::string& name) const { return server.baseAddress() + "/" + name; }

    // Loads on the main loop and waits for the completion, which must come later.
    Result<Image> load(const std::string& url) {
        // Empty until the completion runs, so has_value() doubles as the completed flag.
        std::optional<Result<Image>> outcome;
        loader.load(url, [&](const Result<Image>& result) {
            EXPECT_TRUE(platform::dispatch::main().isCurrent());
            outcome = result;
        });
        // A cache hit must also answer later, never from inside load itself.
        EXPECT_FALSE(outcome) << "answered before load returned";
        // If pumpMainUntil reports false, a failure is returned so the empty optional is never
        // dereferenced.
        if (!pumpMainUntil([&] { return outcome.has_value(); }))
            return platform::fail("no completion");
        return *outcome;
    }

    korvane::test::TempHome home;
    korvane::test::StaticFileServer server{served()};
    // The cache folder is passed as a callable that builds its path from home; 64u << 20 is
    // 67,108,864, and the policy lets plain http reach the local server.
    ImageLoader loader{
        [this] { return home.root() / "image-cache"; }, 64u << 20, {.allowInsecureLoopback = true}};
};

}  // namespace

TEST_F(ImageLoaderTest, DecodesAndAnswersRepeatsFromMemoryThenDisk) {
    auto first = load(address("background.png"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->width(), 8);
    EXPECT_EQ(first->height(), 6);
    EXPECT_EQ(std::vector<uint8_t>(first->pixels().begin(), first->pixels().begin() + 4),
              (std::vector<uint8_t>{0x33, 0x66, 0xcc, 0xff}));

    auto fromMemory = load(address("background.png"));
    ASSERT_TRUE(fromMemory);
    // Equal buffer addresses show the second load got the same shared picture from memory, not a
    // fresh decode.
    EXPECT_EQ(&fromMemory->pixels(), &first->pixels());  // the same shared picture
    // After the memory is cleared the third load can only come from disk; one request in all
    // proves neither repeat used the network.
    loader.clearMemory();
    auto fromDisk = load(address("background.png"));
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->pixels(), first->pixels());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ImageLoaderTest, RefusesEveryAddressButHttpAndHttps) {
    // The upper-case scheme checks that the scheme is compared without regard to case; the bare
    // path has no scheme at all.
    for (const char* refused : {"file:///etc/passwd", "FILE:///etc/hosts", "ftp://127.0.0.1/x.png",
                                "/etc/passwd", "gs://bucket/cover/a.png"}) {
        auto result = load(refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_NE(result.error().message.find("only http and https"), std::string::npos)
            << result.error();
    }
    // Refusal happens before any request is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageLoaderTest, FailuresSayWhy) {
    auto missing = load(address("nothing.png"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("404"), std::string::npos) << missing.error();
    auto notAPicture = load(address("notes.txt"));
    ASSERT_FALSE(notAPicture);
    EXPECT_EQ(notAPicture.error().message, "the data is not an image");
}

TEST_F(ImageLoaderTest, PlainHttpGoesOnlyWhereThePolicyAllows) {
    // Built with only a cache folder, the other arguments take their defaults, and the test
    // expects plain http to the loopback server to be refused without a request.
    ImageLoader strict{[this] { return home.root() / "strict-cache"; }};
    std::optional<Result<Image>> outcome;
    strict.load(address("background.png"), [&](const Result<Image>& result) { outcome = result; });
    ASSERT_TRUE(pumpMainUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageLoaderTest, CancelledLoadNeverCompletes) {
    bool called = false;
    // Cancelling at once, before the main loop has run, must suppress the completion.
    auto task = loader.load(address("background.png"), [&](const auto&) { called = true; });
    task->cancel();
    // Gives a stray completion 50 ms on the main loop to show up.
    platform::dispatch::main().runFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}
