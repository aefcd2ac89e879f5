// ctest-label: foundation
#include "platform/storage/staged_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "file_size_limit.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace storage = platform::storage;
namespace fs = std::filesystem;
using korvane::test::TempHome;

namespace {

// Exercises StagedFile, which holds new content under a staged name beside its target until a
// commit makes it visible. Each test creates the staged file with StagedFile::create, writes or
// copies into it, then commits once. The commit either renames over the target (commitReplacing)
// or links to a name that must not already exist (commitWithoutReplacing). entryCount counts what
// listFolder sees, so a test can check that the staged name is gone after a commit, a destruction
// or a failed write. Other checks cover the mode at creation, moving between instances, a write
// cut short by a file-size limit, and copies from a missing source or into a missing folder.
size_t entryCount(const fs::path& folder) {
    return storage::listFolder(folder).value().size();
}

}  // namespace

TEST(StagedFile, CommitByRenameReplacesTheTarget) {
    TempHome home;
    auto file = home.root() / "settings.json";
    ASSERT_TRUE(storage::writeAtomically(file, std::string("old and longer")).ok());
    auto staged = storage::StagedFile::create(file);
    ASSERT_TRUE(staged.ok()) << staged.error();
    // The staged name is created in the target's own folder, not in a shared temporary folder.
    EXPECT_EQ(staged->path().parent_path(), home.root());
    EXPECT_EQ(staged->path().filename().string().front(), '.') << "hidden while staged";
    ASSERT_TRUE(staged->write("new").ok());
    // The old content is longer than the new, so a commit that overwrote in place would leave a
    // mixed tail.
    EXPECT_EQ(storage::readText(file).value(), "old and longer") << "nothing shows before";
    ASSERT_TRUE(staged->commitReplacing().ok());
    EXPECT_TRUE(staged->isCommitted());
    EXPECT_EQ(storage::readText(file).value(), "new");
    // One entry means the rename used up the staged name rather than leaving a copy behind.
    EXPECT_EQ(entryCount(home.root()), 1u);
    // Once committed, a second commit fails instead of renaming again.
    EXPECT_FALSE(staged->commitReplacing().ok()) << "one commit only";
}

TEST(StagedFile, CommitByLinkRefusesAnExistingTargetAndStaysStaged) {
    TempHome home;
    auto taken = home.root() / "clip.mp4";
    auto free = home.root() / "clip 2.mp4";
    ASSERT_TRUE(storage::writeAtomically(taken, std::string("first")).ok());
    auto staged = storage::StagedFile::create(taken);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->write("second").ok());

    // With no argument the link goes to the target given at create, which already exists, so it
    // fails with EEXIST.
    auto refused = staged->commitWithoutReplacing();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_FALSE(staged->isCommitted());
    EXPECT_EQ(storage::readText(taken).value(), "first") << "never replaced";
    // A refused link keeps the staged file, so the caller can retry with another name, as the next
    // step does.
    EXPECT_TRUE(storage::fileExists(staged->path())) << "another name can be tried";

    ASSERT_TRUE(staged->commitWithoutReplacing(free).ok());
    // After committing to another name, target() reports that name rather than the one given at
    // create.
    EXPECT_EQ(staged->target(), free);
    EXPECT_EQ(storage::readText(free).value(), "second");
    // Two entries: "clip.mp4", which still holds "first", and "clip 2.mp4"; the staged name is
    // removed once linked.
    EXPECT_EQ(entryCount(home.root()), 2u) << "the staged name is gone";

    // The staged file is made for a name in the root, then linked into "sub": it fails even though
    // that name is free.
    auto elsewhere = storage::StagedFile::create(home.root() / "x");
    ASSERT_TRUE(storage::createFolders(home.root() / "sub").ok());
    EXPECT_FALSE(elsewhere->commitWithoutReplacing(home.root() / "sub" / "x").ok())
        << "a link stays in the target's folder";
}

TEST(StagedFile, TheModeHoldsBeforeTheFirstByte) {
    TempHome home;
    // Two different modes, so the check cannot pass just because one of them matches the default.
    for (mode_t mode : {mode_t{0600}, mode_t{0644}}) {
        auto file = home.root() / ("secret-" + std::to_string(mode));
        auto staged = storage::StagedFile::create(file, mode);
        ASSERT_TRUE(staged.ok());
        struct stat info {};
        ASSERT_EQ(::stat(staged->path().c_str(), &info), 0);
        // Right after create the file is still empty but already has the asked-for permission
        // bits; masking with 0777 drops the file-type bits.
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
        ASSERT_TRUE(staged->write("token").ok());
        ASSERT_TRUE(staged->commitReplacing().ok());
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mode is still there after the commit.
        EXPECT_EQ(info.st_mode & 0777, mode);
    }
}

TEST(StagedFile, DroppedOrMovedFromLeavesNothingBehind) {
    TempHome home;
    auto file = home.root() / "draft.txt";
    {
        auto staged = storage::StagedFile::create(file);
        ASSERT_TRUE(staged.ok());
        ASSERT_TRUE(staged->write("never seen").ok());
        // While the staged file is alive, its staged name is the only entry in the folder.
        EXPECT_EQ(entryCount(home.root()), 1u);
    }
    // Leaving the scope without a commit destroys the staged file, and that deletes its file.
    EXPECT_EQ(entryCount(home.root()), 0u);

    auto first = storage::StagedFile::create(file).value();
    // Moving hands the staged file to second and leaves first empty.
    storage::StagedFile second = std::move(first);
    ASSERT_TRUE(second.write("moved").ok());
    // Assigning over the moved-from first must not delete the file second now owns: two entries,
    // second's and the new one for "other.txt".
    first = storage::StagedFile::create(home.root() / "other.txt").value();
    EXPECT_EQ(entryCount(home.root()), 2u) << "the moved-from file removed nothing";
    ASSERT_TRUE(second.commitReplacing().ok());
    EXPECT_EQ(storage::readText(file).value(), "moved");
}

TEST(StagedFile, AWriteThatFailsHalfWayLeavesTheOldFile) {
    TempHome home;
    auto file = home.root() / "data.json";
    ASSERT_TRUE(storage::writeAtomically(file, std::string("kept")).ok());
    platform::Status written;
    {
        auto staged = storage::StagedFile::create(file);
        ASSERT_TRUE(staged.ok());
        // The write of 64 bytes runs under an 8-byte file-size limit, so it stops part-way and
        // returns a failure.
        written = storage::test::underFileSizeLimit(
            8, [&] { return staged->write(std::string(64, 'x')); });
    }
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(storage::readText(file).value(), "kept");
    // The only entry is data.json, still holding "kept"; the partial staged file was deleted when
    // the scope ended.
    EXPECT_EQ(entryCount(home.root()), 1u) << "the partial file is removed";
}

TEST(StagedFile, CopiesAWholeFileAndFailsOnAMissingOneOrFolder) {
    TempHome home;
    // 3 << 20 is 3,145,728 bytes; one byte changed at offset 12345 makes a copy that repeats or
    // shifts data fail to compare equal.
    std::string big(3 << 20, 'v');
    big[12345] = 'w';
    ASSERT_TRUE(storage::writeAtomically(home.root() / "movie", big).ok());
    auto staged = storage::StagedFile::create(home.root() / "copy");
    ASSERT_TRUE(staged->copyFrom(home.root() / "movie").ok());
    ASSERT_TRUE(staged->commitReplacing().ok());
    EXPECT_EQ(storage::readText(home.root() / "copy").value(), big);

    auto missing = storage::StagedFile::create(home.root() / "none");
    // Copying from a source that does not exist fails.
    EXPECT_FALSE(missing->copyFrom(home.root() / "absent").ok());
    auto noFolder = storage::StagedFile::create(home.root() / "absent" / "file");
    // Create itself fails when the target's folder is missing, and the error domain is "file".
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().domain, "file");
}
