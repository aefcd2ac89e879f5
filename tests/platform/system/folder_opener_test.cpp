// ctest-label: ui
#include "platform/system/folder_opener.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

using namespace platform::system;
namespace fs = std::filesystem;

// Only an existing folder given by its absolute path reaches the desktop; the desktop opener
// refuses the rest before it starts anything, and the recording stand-in checks the same way.
TEST(FolderOpenerTest, OnlyExistingAbsoluteFoldersAreOpened) {
    const fs::path existing =
        fs::temp_directory_path() / ("korvane-folder-opener-" + std::to_string(::getpid()));
    fs::create_directories(existing);
    std::ofstream(existing / "movie.mp4") << "movie";
    fs::create_directories(existing / "line\nbreak");  // exists, but no path to hand out
    struct Case {
        fs::path folder;
        bool openable;
    };
    const Case cases[] = {
        {existing, true},
        {"relative/folder", false},
        {"/no/such/folder/anywhere", false},
        {"--help", false},
        {existing / "line\nbreak", false},
        {existing / "movie.mp4", false},  // a file, not a folder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableFolder(c.folder), c.openable) << c.folder;
        RecordingFolderOpener recording;
        EXPECT_EQ(recording.open(c.folder).ok(), c.openable) << c.folder;
        EXPECT_EQ(recording.calls().calls().size(), c.openable ? 1u : 0u) << c.folder;
        if (!c.openable) {
            XdgFolderOpener desktop;
            EXPECT_FALSE(desktop.open(c.folder).ok()) << c.folder;
        }
    }
    fs::remove_all(existing);
}
