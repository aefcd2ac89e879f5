// ctest-label: partner
#include <gtest/gtest.h>

#include "platform/archive/zip_writer.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_contents.h"

namespace archive = platform::archive;
using korvane::test::TempHome;

namespace {
// Copies each character of the text into one unsigned char, giving the payload form a ZipEntry
// holds.
std::vector<unsigned char> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}
}  // namespace

TEST(ZipWriter, WritesEntriesInOrderWithoutFolderEntries) {
    TempHome home;
    auto path = home.root() / "scan.zip";
    // An older file already sits at the target path, and the read-back below finds only the three
    // new entries, so writeZip replaces it as a whole.
    ASSERT_TRUE(platform::storage::writeAtomically(path, std::string("an older file")).ok());
    // Two folders' worth of names, with the third payload much larger than the others; writeZip is
    // given only file entries.
    std::vector<archive::ZipEntry> entries{{"body/00001.jpg", bytes("jpeg-1")},
                                           {"body/camera_parameters.json", bytes("{}")},
                                           {"head/00001.jpg", bytes(std::string(5000, 'x'))}};
    ASSERT_TRUE(archive::writeZip(path, entries).ok());
    auto contents = korvane::test::readZipContents(path);
    ASSERT_TRUE(contents.has_value());
    // Exactly three entries: no "body/" or "head/" folder entries are added, and they come back in
    // the order they were given.
    ASSERT_EQ(contents->size(), 3u);
    EXPECT_EQ((*contents)[0].name, "body/00001.jpg");
    EXPECT_EQ((*contents)[0].data, "jpeg-1");
    EXPECT_EQ((*contents)[1].name, "body/camera_parameters.json");
    EXPECT_EQ((*contents)[2].data, std::string(5000, 'x'));
}

TEST(ZipWriter, RefusesUnsafeNamesAndReportsUnwritablePlaces) {
    TempHome home;
    // Each of these names is refused: a parent step, an absolute path, an empty segment, a
    // trailing slash that names a folder, and an empty name.
    for (const char* name : {"../evil", "/abs", "a//b", "dir/", ""}) {
        EXPECT_FALSE(archive::writeZip(home.root() / "x.zip", {{name, bytes("1")}}).ok()) << name;
    }
    // A refused entry leaves no archive at the path at all, not even a partial one.
    EXPECT_FALSE(platform::storage::fileExists(home.root() / "x.zip"));
    // A parent folder that does not exist is reported as a failure; the writer does not create it.
    auto failed =
        archive::writeZip(home.root() / "no" / "such" / "folder" / "x.zip", {{"a", bytes("1")}});
    EXPECT_FALSE(failed.ok());
}

TEST(ZipWriter, StoresAFolderWithItsFolderEntries) {
    TempHome home;
    const auto folder = home.root() / "recording";
    std::filesystem::create_directories(folder / "body");
    std::filesystem::create_directories(folder / "empty");
    ASSERT_TRUE(
        platform::storage::writeAtomically(folder / "body" / "rgb.mp4", std::string(70000, 'm'))
            .ok());
    ASSERT_TRUE(platform::storage::writeAtomically(folder / "top.txt", std::string("t")).ok());
    // A symbolic link inside the recording; the expected names below leave it out, so links are
    // neither followed nor stored.
    std::filesystem::create_symlink("/etc/passwd", folder / "body" / "link");
    const auto path = home.root() / "recording.zip";
    // Unlike writeZip, this walks a folder on disk and does add folder entries, including one for
    // a folder that holds nothing.
    ASSERT_TRUE(archive::writeStoredZipOfFolder(path, folder).ok());
    auto contents = korvane::test::readZipContents(path);
    ASSERT_TRUE(contents.has_value());
    std::vector<std::string> names;
    for (const auto& entry : *contents) names.push_back(entry.name);
    // Each folder entry ends in a slash and comes before its contents, and "empty/" shows that an
    // empty folder still gets an entry.
    EXPECT_EQ(names, (std::vector<std::string>{"body/", "body/rgb.mp4", "empty/", "top.txt"}));
    EXPECT_EQ((*contents)[1].data, std::string(70000, 'm'));
    // Stored: the archive is as large as what it holds, and more.
    EXPECT_GT(std::filesystem::file_size(path), 70000u);

    // A source folder that does not exist fails instead of producing an empty archive.
    EXPECT_FALSE(archive::writeStoredZipOfFolder(path, home.root() / "nothing").ok());
}
