// ctest-label: video
// The object store keeps what the user made, unfinished uploads' signatures among it: its
// folder and file are the user's alone, whatever the umask and whatever an older store was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/core/core_data_container.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace storage = platform::storage;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

  private:
    mode_t previous_;
};

}  // namespace

TEST(StorePrivacy, TheDataFolderAndTheStoreFileAreTheUsersAlone) {
    ScopedUmask open(0);  // the loosest a user may have
    for (bool olderStore : {false, true}) {
        SCOPED_TRACE(olderStore ? "a store made world-readable before" : "a new store");
        korvane::test::TempHome home;
        korvane::resetPersistentContainer();
        const fs::path data = storage::AppFolders::current().data;
        const fs::path file = data / "Korvane.sqlite";
        if (olderStore) {
            ASSERT_TRUE(storage::createFolders(data));
            ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
            ASSERT_TRUE(storage::writeAtomically(file, std::string_view()));
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
        auto& container = korvane::persistentContainer();
        ASSERT_EQ(container.storeFile(), file);
        auto context = container.viewContext();
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->save());
        EXPECT_EQ(modeOf(data), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        for (const char* journal : {"-wal", "-shm"}) {
            const fs::path companion = file.string() + journal;
            if (fs::exists(companion)) {
                EXPECT_EQ(modeOf(companion) & 077, 0u) << companion;
            }
        }
        korvane::resetPersistentContainer();
    }
}
