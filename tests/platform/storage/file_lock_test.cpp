// ctest-label: foundation
// A folder locked itself: a second holder is refused until the first lets go, nothing is made
// in the folder, and a missing folder is an error.
#include "platform/storage/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace storage = platform::storage;

namespace {

TEST(FileLockTest, AFolderIsLockedItselfAndTakenInTurns) {
    korvane::test::TempHome home;
    const fs::path folder = home.root() / "sequence";
    fs::create_directories(folder);

    auto first = storage::FileLock::tryAcquireFolder(folder);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->has_value());
    // Each open of the folder is a holder of its own, in this process as in another.
    auto second = storage::FileLock::tryAcquireFolder(folder);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE(fs::is_empty(folder)) << "the lock made something in the folder";

    first->reset();
    auto third = storage::FileLock::tryAcquireFolder(folder);
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_TRUE(third->has_value());

    EXPECT_FALSE(storage::FileLock::tryAcquireFolder(home.root() / "missing"));
}

}  // namespace
