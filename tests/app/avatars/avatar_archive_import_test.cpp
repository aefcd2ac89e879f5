// ctest-label: avatar-screens
#include <gtest/gtest.h>

#include "app/avatars/avatar_archive_import.h"
#include "app/avatars/screens/avatars_view_controller.h"
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/filer.h"
#include "app/core/shell/app_startup.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/zip_contents.h"

using namespace korvane;
namespace fs = std::filesystem;

// The refused inputs are a text file renamed to .zip, a PDF and a path that does not exist; each
// import gets a lambda returning "NEVER", and afterwards no avatar folder of that name may exist.
// The accepted archive's upper-case ".ZIP" extension shows that the extension check ignores case.
TEST(AvatarArchiveImport, OnlyAZipArchiveBecomesANewAvatar) {
    test::PartnerTestEnvironment env;
    const fs::path zip = env.home.root() / "Avatar.ZIP";
    ASSERT_TRUE(test::writeRawZip(zip, {{"Avatar/model_T.fbx", "fbx-bytes"}}));
    const fs::path renamedText = env.home.root() / "notes.zip";
    ASSERT_TRUE(
        platform::storage::writeAtomically(renamedText, std::string("not an archive")).ok());
    const fs::path pdf = env.home.root() / "scan.pdf";
    ASSERT_TRUE(platform::storage::writeAtomically(pdf, std::string("%PDF-1.4")).ok());

    const ImportFBXFromFilesManager importer(ServiceLocator::shared().avatarManager());
    // SCOPED_TRACE puts the file name into any failure message, which tells apart the three
    // refusals in this loop.
    for (const fs::path& refused : {renamedText, pdf, env.home.root() / "missing.zip"}) {
        SCOPED_TRACE(refused.filename().string());
        EXPECT_FALSE(importAvatarArchive(importer, refused, [] { return "NEVER"; }).ok());
    }
    EXPECT_FALSE(fs::exists(avatarsDirectory() / "NEVER"));

    // With no lambda, the folder name is a fresh UUID: 32 hex digits and 4 hyphens make 36
    // characters.
    auto id = importAvatarArchive(importer, zip);
    ASSERT_TRUE(id.ok()) << id.error().describe();
    EXPECT_EQ(id->size(), 36u);  // a fresh UUID
    EXPECT_EQ(*platform::storage::readText(avatarsDirectory() / *id / "model_T.fbx"), "fbx-bytes");
    // Work queued on the main loop gets 30 ms to run before the database record is fetched, so the
    // check below sees the stored avatar.
    platform::dispatch::main().runFor(std::chrono::milliseconds(30));
    auto record = CoreDataAvatar::fetch(*id, *persistentContainer().viewContext());
    ASSERT_TRUE(record.ok());
    EXPECT_NE(*record, nullptr);
}

// What the window does with a dropped file: only with avatar importing switched on, and only a
// ZIP archive, becomes a new avatar; the console says what happened either way.
TEST(AvatarArchiveImport, AFileDroppedOnTheWindowIsImportedOnlyWithImportingOn) {
    test::PartnerTestEnvironment env;
    const fs::path zip = env.home.root() / "Dropped.zip";
    ASSERT_TRUE(test::writeRawZip(zip, {{"Avatar/model_T.fbx", "dropped-bytes"}}));
    const fs::path text = env.home.root() / "notes.txt";
    ASSERT_TRUE(platform::storage::writeAtomically(text, std::string("notes")).ok());
    // The error_code overload makes a missing or unreadable avatars directory count as 0 rather
    // than throw.
    auto avatarFolders = [] {
        size_t count = 0;
        std::error_code error;
        for (auto it = fs::directory_iterator(avatarsDirectory(), error);
             !error && it != fs::directory_iterator(); ++it)
            ++count;
        return count;
    };
    const size_t before = avatarFolders();

    // Importing is off by default, so even a valid ZIP is refused, the console says "Not
    // imported", and no folder is added.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(handleDroppedFile(zip).ok());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Not imported"), std::string::npos);
    EXPECT_EQ(avatarFolders(), before);

    auto& defaults = platform::storage::UserDefaults::standard();
    // With the setting on, the file type still decides: the .txt file is refused and the folder
    // count stays the same.
    ASSERT_TRUE(defaults.set(AvatarsViewController::debugEnableAvatarImportingKey, true).ok());
    EXPECT_FALSE(handleDroppedFile(text).ok());
    EXPECT_EQ(avatarFolders(), before);

    testing::internal::CaptureStdout();
    auto id = handleDroppedFile(zip);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(id.ok()) << id.error().describe();
    // The console line names both the dropped file and the new avatar's id.
    EXPECT_NE(console.find("Imported the avatar archive Dropped.zip as " + *id), std::string::npos)
        << console;
    EXPECT_EQ(*platform::storage::readText(avatarsDirectory() / *id / "model_T.fbx"),
              "dropped-bytes");
}
