// ctest-label: ui
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/media/photo_library.h"
#include "tests/support/temp_home.h"

namespace media = platform::media;
namespace fs = std::filesystem;
using korvane::test::TempHome;
using media::PhotoLibraryAuthorizationStatus;

namespace {

fs::path makeMovie(const fs::path& folder, const std::string& content) {
    auto file = folder / "movie.mp4";
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::vector<std::string> identifiers(const std::vector<media::VideoAsset>& assets) {
    std::vector<std::string> names;
    for (const auto& asset : assets) names.push_back(asset.localIdentifier);
    return names;
}

}  // namespace

TEST(PhotoLibraryFetch, ListsTheVideosNewestFirstWithStableIdentifiers) {
    TempHome home;
    auto library = media::PhotoLibrary::standard();
    // An empty library answers with a successful result that holds no video, not with a failure.
    EXPECT_FALSE(library.newestVideo().value().has_value());
    // Saved in an order that differs from the names' order; creation times a little apart.
    for (const char* title : {"zebra", "apple", "mango"}) {
        // makeMovie writes the title as the file's content, so each saved copy can be told apart
        // even though the source file name is reused.
        ASSERT_TRUE(library.saveVideo(makeMovie(home.root(), title), title).ok());
        // The pause keeps the creation times apart. Newest-first order then follows the saving
        // order, not the names, which would give apple, mango, zebra.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    auto all = library.fetchVideosNewestFirst();
    ASSERT_TRUE(all.ok()) << all.error();
    // mango was saved last, so it comes first. Each identifier is the file name inside the
    // library: the title plus ".mp4".
    EXPECT_EQ(identifiers(*all), (std::vector<std::string>{"mango.mp4", "apple.mp4", "zebra.mp4"}));
    // Index 0 is the newest and index 2 the oldest, so the dates must fall strictly from front to
    // back.
    EXPECT_GT((*all)[0].creationDate, (*all)[2].creationDate);

    auto newest = library.newestVideo();
    ASSERT_TRUE(newest.ok() && newest->has_value());
    EXPECT_EQ((*newest)->path, library.folder() / "mango.mp4");
    // The identifier finds the same video later, also after others were added.
    ASSERT_TRUE(library.saveVideo(makeMovie(home.root(), "kiwi"), "kiwi").ok());
    // The identifier was read before kiwi was saved. Finding the same path now shows that a later
    // save does not change it.
    auto again = library.video((*newest)->localIdentifier);
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ((*again)->path, (*newest)->path);
    // kiwi, saved last, is now the newest, while the earlier identifier still finds mango.
    EXPECT_EQ(library.newestVideo().value()->localIdentifier, "kiwi.mp4");
}

TEST(PhotoLibraryFetch, AnIdentifierNeverReachesOutsideTheLibrary) {
    TempHome home;
    auto library = media::PhotoLibrary::standard();
    ASSERT_TRUE(library.saveVideo(makeMovie(home.root(), "kept"), "kept").ok());
    // A real file outside the library folder gives a lookup that escapes the folder something to
    // find.
    std::ofstream(home.root() / "secret.mp4") << "outside";
    // The identifiers cover an empty name, dot names, parent and absolute paths, a subfolder path,
    // a hidden name and a name never saved. Each must be reported as not found (ok, no value), not
    // as an error.
    for (const char* identifier : {"", ".", "..", "../secret.mp4", "/etc/passwd", "sub/kept.mp4",
                                   ".hidden.mp4", "gone.mp4"}) {
        auto found = library.video(identifier);
        ASSERT_TRUE(found.ok());
        EXPECT_FALSE(found->has_value()) << identifier;
    }
    // The valid name still resolves, so the empty answers above do not come from a lookup that
    // finds nothing at all.
    EXPECT_TRUE(library.video("kept.mp4").value().has_value());
}

TEST(PhotoLibraryFetch, DeniedAccessFailsAndLeavesTheLibraryAlone) {
    TempHome home;
    auto library = media::PhotoLibrary::standard();
    ASSERT_TRUE(library.saveVideo(makeMovie(home.root(), "one"), "one").ok());
    for (auto status :
         {PhotoLibraryAuthorizationStatus::denied, PhotoLibraryAuthorizationStatus::restricted}) {
        // Both denied and restricted must be treated as a refusal on a library that already holds
        // a video.
        library.setAuthorizationStatus(status);
        auto saved = library.saveVideo(makeMovie(home.root(), "two"), "two");
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, "Access to the video library was denied");
        // Every read path fails as well as saving, so no listing can leak while access is refused.
        EXPECT_FALSE(library.fetchVideosNewestFirst().ok());
        EXPECT_FALSE(library.newestVideo().ok());
        EXPECT_FALSE(library.video("one.mp4").ok());
        // Asking again changes nothing once the user has answered.
        PhotoLibraryAuthorizationStatus answered{};
        // The check right after the call expects the callback to have run before
        // requestAuthorization returns, with the status already set.
        library.requestAuthorization([&](PhotoLibraryAuthorizationStatus s) { answered = s; });
        EXPECT_EQ(answered, status);
    }
    // videos() still shows only the first save, so the refused saves left no file behind.
    EXPECT_EQ(library.videos().size(), 1u);

    // A new library over the same folder starts undecided, and here a request grants access, after
    // which reads succeed.
    media::PhotoLibrary fresh(library.folder(), PhotoLibraryAuthorizationStatus::notDetermined);
    PhotoLibraryAuthorizationStatus answered{};
    fresh.requestAuthorization([&](PhotoLibraryAuthorizationStatus s) { answered = s; });
    EXPECT_EQ(answered, PhotoLibraryAuthorizationStatus::authorized);
    EXPECT_TRUE(fresh.newestVideo().ok());
}
