// ctest-label: foundation
#include <gtest/gtest.h>

#include "platform/archive/zip_writer.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_contents.h"

namespace archive = platform::archive;
namespace fs = std::filesystem;
using korvane::test::TempHome;

namespace {

// Tests that writing a zip over an existing file leaves a complete archive and no other file in
// the folder, whether the archive has entries or none. It also checks that a refused entry name
// keeps the earlier archive unchanged. zipBytes turns text into entry bytes, and leftovers lists
// what else the folder holds.
std::vector<unsigned char> zipBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Names in the folder that a write left behind besides the archive.
std::vector<std::string> leftovers(const fs::path& folder, const std::string& archiveName) {
    std::vector<std::string> names;
    // Every name except the archive's, such as a staged temporary file, is collected, so an empty
    // result means nothing else was left.
    for (const auto& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name != archiveName) names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(ZipWriterStaging, TheArchiveAppearsWholeAndNothingElseStays) {
    TempHome home;
    const auto folder = home.root() / "scans";
    fs::create_directories(folder);
    const auto path = folder / "scan.zip";

    struct Case {
        const char* what;
        std::vector<archive::ZipEntry> entries;
        size_t count;
    };
    const Case cases[] = {
        {"entries", {{"body/00001.jpg", zipBytes("jpeg")}, {"a.json", zipBytes("{}")}}, 2},
        {"no entries: the empty archive", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an older file at the path, so passing shows that the write
        // replaced it.
        ASSERT_TRUE(platform::storage::writeAtomically(path, std::string("older")).ok());
        ASSERT_TRUE(archive::writeZip(path, c.entries).ok());
        // An entry count of 0 is checked against the raw bytes; other counts are checked by
        // reading the archive's entries back.
        if (c.count == 0) {
            // The empty archive is its end record alone.
            EXPECT_EQ(platform::storage::readText(path).value(),
                      std::string("PK\x05\x06" + std::string(18, '\0'), 22));
        } else {
            auto contents = korvane::test::readZipContents(path);
            ASSERT_TRUE(contents.has_value());
            EXPECT_EQ(contents->size(), c.count);
        }
        EXPECT_TRUE(leftovers(folder, "scan.zip").empty());
    }

    // A refused entry name leaves the archive that was there, and no staged file.
    auto before = platform::storage::readText(path);
    ASSERT_TRUE(before.ok());
    EXPECT_FALSE(archive::writeZip(path, {{"../escape", zipBytes("x")}}).ok());
    EXPECT_EQ(platform::storage::readText(path).value(), *before);
    EXPECT_TRUE(leftovers(folder, "scan.zip").empty());
}
