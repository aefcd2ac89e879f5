// ctest-label: video
#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "tests/support/temp_home.h"

namespace media = platform::media;
namespace fs = std::filesystem;
using korvane::test::TempHome;

namespace {

// The source name is fixed, so a second call in the same folder overwrites the first movie. Its
// content is what tells the saved copies apart.
fs::path makeMovie(const fs::path& folder, const std::string& content) {
    auto file = folder / "video.mp4";
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

// Reads every byte of the file, so the saved copy can be compared with what was written.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PhotoLibrary, LivesInTheVideosFolderOfTheApp) {
    TempHome home;
    // standard() places the library under the temporary home, in Videos and then the app's own
    // folder.
    EXPECT_EQ(media::PhotoLibrary::standard().folder(), home.root() / "Videos" / "Korvane");
}

TEST(PhotoLibrary, SavesUnderTheTitleAndNeverReplacesAVideo) {
    TempHome home;
    auto library = media::PhotoLibrary::standard();
    auto first = library.saveVideo(makeMovie(home.root(), "first"), "Korvane dance-1");
    ASSERT_TRUE(first.ok()) << first.error();
    // The title becomes the file stem as it is, because it contains no character that needs
    // replacing.
    EXPECT_EQ(*first, library.folder() / "Korvane dance-1.mp4");

    auto second = library.saveVideo(makeMovie(home.root(), "second"), "Korvane dance-1");
    ASSERT_TRUE(second.ok());
    // A second save under the same title gets " 2" before the extension, and the first file keeps
    // its content.
    EXPECT_EQ(*second, library.folder() / "Korvane dance-1 2.mp4");

    EXPECT_EQ(contentOf(*first), "first");
    EXPECT_EQ(contentOf(*second), "second");
    // The movie saved stays where it was; nothing else is left in the library.
    EXPECT_TRUE(fs::exists(home.root() / "video.mp4"));
    // The list is sorted by name. "… 2.mp4" comes before "….mp4" because a space (0x20) sorts
    // before a dot (0x2E).
    EXPECT_EQ(library.videos(), (std::vector<fs::path>{*second, *first}));  // sorted by name
}

TEST(PhotoLibrary, MakesAFileNameOfAnyTitle) {
    struct Case {
        const char* title;
        const char* stem;
    };
    // Slashes and backslashes become "_". Leading dots and spaces are dropped, and "video" stands
    // in when nothing is left. Worked through: "../../etc/passwd" becomes ".._.._etc_passwd", then
    // losing its leading dots gives "_.._etc_passwd". The "ä" is two UTF-8 bytes, each replaced,
    // so "tänzer" gives "t__nzer".
    const Case cases[] = {
        {"dance 7", "dance 7"}, {"../../etc/passwd", "_.._etc_passwd"},
        {"a/b\\c", "a_b_c"},    {"", "video"},
        {"...", "video"},       {"tänzer", "t__nzer"},
        {" .hidden", "hidden"},
    };
    for (const auto& c : cases) EXPECT_EQ(media::videoFileStem(c.title), c.stem) << c.title;
}

TEST(PhotoLibrary, FailsWithoutAMovieAndLeavesNothing) {
    TempHome home;
    auto library = media::PhotoLibrary::standard();
    // With no source file, the save fails and the library stays empty.
    auto saved = library.saveVideo(home.root() / "nothing.mp4", "x");
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(library.videos().empty());
}
