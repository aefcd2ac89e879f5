// ctest-label: partner
#include <gtest/gtest.h>

#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_status.h"
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/filer.h"
#include "app/qubo/import_fbx_from_files_manager.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "tests/support/partner_service_fixture.h"
#include "tests/support/zip_contents.h"

using namespace korvane;
using korvane::test::PartnerTestEnvironment;
using korvane::test::pumpMainUntil;
using korvane::test::RawZipEntry;
namespace storage = platform::storage;

namespace {

struct Import {
    PartnerTestEnvironment env;

    // Writes the entries as a zip with a fixed name in the environment's home root, so a second
    // call in one test replaces the first archive. A failed write is only a non-fatal failure, and
    // the path is returned anyway.
    std::filesystem::path archive(const std::vector<RawZipEntry>& entries) {
        auto path = env.home.root() / "picked.zip";
        EXPECT_TRUE(korvane::test::writeRawZip(path, entries));
        return path;
    }
    // An importer into the registry's avatar store, as the avatars screen has.
    ImportFBXFromFilesManager importer() const {
        return ImportFBXFromFilesManager(ServiceLocator::shared().avatarManager());
    }
    // Lets the store's save run, then reads the avatar record of the id.
    std::shared_ptr<CoreDataAvatar> savedAvatar(const std::string& id) {
        platform::dispatch::main().runFor(std::chrono::milliseconds(30));
        auto found = CoreDataAvatar::fetch(id, *persistentContainer().viewContext());
        // A failed fetch also comes back as nullptr, so one comparison covers both a missing
        // record and a fetch error.
        return found.ok() ? *found : nullptr;
    }
};

}  // namespace

// The model sits one folder deep in the archive. The import must put it straight into the folder
// named by the id and drop the enclosing folder, while the __MACOSX fork entry is not treated as
// that enclosing folder.
TEST(ImportFBXFromFiles, MovesTheModelOutOfItsFolderAndSavesAFinishedAvatar) {
    Import import;
    auto picked = import.archive({{"Avatar/model_T.fbx", "fbx-bytes"},
                                  {"Avatar/textures/skin.png", "png"},
                                  {"__MACOSX/Avatar/._model_T.fbx", "fork"}});
    ASSERT_TRUE(import.importer().importModel("IMPORT-1", picked).ok());
    auto folder = avatarsDirectory() / "IMPORT-1";
    EXPECT_EQ(*storage::readText(folder / "model_T.fbx"), "fbx-bytes");
    EXPECT_FALSE(storage::folderExists(folder / "Avatar"));
    EXPECT_TRUE(storage::folderExists(folder / "__MACOSX"));  // unpacked alongside, left there
    auto avatar = import.savedAvatar("IMPORT-1");
    ASSERT_NE(avatar, nullptr);
    // The imported avatar reaches the same end state as a partner-run creation: status finished
    // and creation step downloaded.
    EXPECT_EQ(avatarStatus(*avatar), CoreDataAvatarStatus::finished);
    EXPECT_EQ(avatar->quboInfo()->step(), "downloaded");

    // The same archive again under a fresh id is a second avatar.
    ASSERT_TRUE(import.importer().importModel("IMPORT-2", picked).ok());
    EXPECT_NE(import.savedAvatar("IMPORT-2"), nullptr);
}

// Three inputs are tried. A model with no enclosing folder fails, and a file that is not a zip
// fails but leaves the avatar folder it created. An archive holding only a __MACOSX entry reports
// success yet saves nothing.
TEST(ImportFBXFromFiles, AModelAtTheTopLevelOrNotAnArchiveAddsNoAvatar) {
    Import import;
    auto topLevel = import.archive({{"model_T.fbx", "fbx-bytes"}});
    EXPECT_FALSE(import.importer().importModel("TOP", topLevel).ok());
    EXPECT_EQ(import.savedAvatar("TOP"), nullptr);

    auto notZip = import.env.home.root() / "not.zip";
    ASSERT_TRUE(storage::writeAtomically(notZip, std::string("plain text")).ok());
    EXPECT_FALSE(import.importer().importModel("NOTZIP", notZip).ok());
    EXPECT_TRUE(storage::folderExists(avatarsDirectory() / "NOTZIP"));  // the empty folder stays
    EXPECT_EQ(import.savedAvatar("NOTZIP"), nullptr);

    auto onlyFork = import.archive({{"__MACOSX/._x", "fork"}});
    // Here ok() is true with no avatar saved, so success alone does not show that an avatar was
    // added.
    EXPECT_TRUE(import.importer().importModel("FORK", onlyFork).ok());
    EXPECT_EQ(import.savedAvatar("FORK"), nullptr);
}

TEST(ImportFBXFromFiles, RefusesArchivesThatReachOutsideTheAvatarFolder) {
    Import import;
    // Each case pairs a valid model with one entry that points outside the avatar folder: a
    // parent-relative path, an absolute path, and a link entry (third field true) whose target is
    // /etc.
    const std::vector<std::vector<RawZipEntry>> hostile{
        {{"Avatar/model_T.fbx", "fbx"}, {"../../escaped.fbx", "evil"}},
        {{"Avatar/model_T.fbx", "fbx"}, {"/tmp/korvane-absolute-escape.fbx", "evil"}},
        {{"Avatar/link", "/etc", true}, {"Avatar/model_T.fbx", "fbx"}},
    };
    int n = 0;
    for (const auto& entries : hostile) {
        // Each case gets its own id, so one case's folder cannot mask another's result, and the id
        // is streamed into every failure message.
        std::string id = "HOSTILE-" + std::to_string(n++);
        EXPECT_FALSE(import.importer().importModel(id, import.archive(entries)).ok()) << id;
        // Refusal covers the whole archive: even the valid model_T.fbx from the same archive must
        // not be left in place.
        EXPECT_FALSE(storage::fileExists(avatarsDirectory() / id / "model_T.fbx")) << id;
        EXPECT_EQ(import.savedAvatar(id), nullptr) << id;
    }
    // The relative entry climbs two levels, so it is looked for in the avatars and documents
    // directories. The absolute entry is looked for at its own path.
    EXPECT_FALSE(storage::fileExists(avatarsDirectory() / "escaped.fbx"));
    EXPECT_FALSE(storage::fileExists(documentsDirectory() / "escaped.fbx"));
    EXPECT_FALSE(storage::fileExists("/tmp/korvane-absolute-escape.fbx"));
    // The id is used as a path too, and one that climbs out of the avatars directory is refused
    // even with a well-formed archive.
    EXPECT_FALSE(
        import.importer().importModel("../outside", import.archive({{"A/model_T.fbx", "x"}})).ok());
}
