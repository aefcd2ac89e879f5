// ctest-label: avatars
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/avatars/avatar_model.h"
#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/filer.h"
#include "platform/storage/app_folders.h"
#include "tests/support/temp_home.h"

using namespace korvane;
namespace fs = std::filesystem;
using Key = PeAnalytics::PropertyKey;
using Value = PeAnalytics::Value;

namespace {

class AvatarModelTest : public ::testing::Test {
  protected:
    // Inserts an avatar record into the view context with the given id and status and no creation
    // info.
    std::shared_ptr<CoreDataAvatar> record(std::optional<std::string> id,
                                           std::optional<std::string> status) {
        auto avatar = persistentContainer().viewContext()->insert<CoreDataAvatar>();
        avatar->setId(id);
        avatar->setAvatarStatus(status);
        return avatar;
    }

    test::TempHome home;
};

}  // namespace

// Only the exact lowercase text "finished" makes a model. "Finished", an empty status and a
// missing status do not. The counter gives each record its own id.
TEST_F(AvatarModelTest, OnlyAFinishedRecordBecomesAModel) {
    struct Case {
        std::optional<std::string> status;
        bool makesModel;
    };
    const Case cases[] = {
        {"processing", false}, {"downloading", false}, {"failed", false}, {std::nullopt, false},
        {"", false},           {"Finished", false},    {"finished", true}};
    int n = 0;
    for (const auto& c : cases) {
        auto avatar = record("A" + std::to_string(n++), c.status);
        EXPECT_EQ(AvatarModel::fromCoreData(*avatar).has_value(), c.makesModel)
            << c.status.value_or("<none>");
    }
}

TEST_F(AvatarModelTest, ARecordWithoutIdMakesNoModel) {
    EXPECT_FALSE(AvatarModel::fromCoreData(*record(std::nullopt, "finished")).has_value());
}

// Converting a finished record creates the avatar's folder but not its files. The body and
// thumbnail paths name model_T.fbx and thumbnail.png inside that folder, and the thumbnail
// operation points at the same thumbnail path.
TEST_F(AvatarModelTest, AFinishedRecordNamesItsFilesAndMakesItsFolder) {
    auto model = AvatarModel::fromCoreData(*record("B1", "finished"));
    ASSERT_TRUE(model);
    const fs::path folder = avatarsDirectory() / "B1";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(model->identifier, "B1");
    EXPECT_EQ(model->sourceType, AvatarModel::DataSourceType::server);
    EXPECT_EQ(model->bodyURL, folder / "model_T.fbx");
    EXPECT_EQ(model->thumbnailUrl, folder / "thumbnail.png");
    EXPECT_EQ(model->thumbnailOperation.url(), model->thumbnailUrl);
    EXPECT_FALSE(fs::exists(model->bodyURL));
    EXPECT_FALSE(fs::exists(model->thumbnailUrl));
}

// The partner avatar id goes into analytics as `avatar_id`. It is an empty string when there is no
// creation info, and also when the info has no avatar id. Otherwise it is the stored id, such as
// "partner-77".
TEST_F(AvatarModelTest, TheAnalyticsCarryThePartnerIdOrAnEmptyText) {
    auto bare = record("C1", "finished");
    EXPECT_EQ(AvatarModel::fromCoreData(*bare)->analyticParams,
              (PeAnalytics::Properties{{Key::avatar_source_type, std::string("server")},
                                       {Key::avatar_id, std::string()}}));

    auto context = persistentContainer().viewContext();
    auto withoutId = record("C2", "finished");
    auto emptyInfo = context->insert<CoreDataQuboAvatarCreationInfo>();
    emptyInfo->setId(std::string("C2"));
    withoutId->setQuboInfo(emptyInfo);
    EXPECT_EQ(AvatarModel::fromCoreData(*withoutId)->analyticParams.at(Key::avatar_id),
              Value(std::string()));

    auto withId = record("C3", "finished");
    auto info = context->insert<CoreDataQuboAvatarCreationInfo>();
    info->setId(std::string("C3"));
    info->setAvatarId(std::string("partner-77"));
    withId->setQuboInfo(info);
    EXPECT_EQ(AvatarModel::fromCoreData(*withId)->analyticParams.at(Key::avatar_id),
              Value(std::string("partner-77")));
}

// An id such as "../outside" would resolve outside the avatars directory. It gives no model, and
// no folder appears beside that directory.
TEST_F(AvatarModelTest, AnIdThatCannotNameAFolderMakesNoModelAndNoFolder) {
    EXPECT_FALSE(AvatarModel::fromCoreData(*record("../outside", "finished")).has_value());
    EXPECT_FALSE(fs::exists(avatarsDirectory().parent_path() / "outside"));
}

// A preset's body file is named after its identifier in the app resources. All presets share one
// resources thumbnail, as "another" shows.
TEST_F(AvatarModelTest, PresetsUseTheAppResources) {
    const fs::path resources = platform::storage::AppFolders::current().resources;
    auto preset = AvatarModel::preset("dorel_qubo_lie");
    EXPECT_EQ(preset.identifier, "dorel_qubo_lie");
    EXPECT_EQ(preset.sourceType, AvatarModel::DataSourceType::preset);
    EXPECT_EQ(preset.bodyURL, resources / "dorel_qubo_lie.fbx");
    EXPECT_EQ(preset.thumbnailUrl, resources / "thumbnail.png");
    EXPECT_EQ(preset.thumbnailOperation.url(), preset.thumbnailUrl);
    EXPECT_EQ(preset.analyticParams,
              (PeAnalytics::Properties{{Key::avatar_source_type, std::string("preset")},
                                       {Key::avatar_id, std::string("dorel_qubo_lie")}}));
    EXPECT_EQ(AvatarModel::preset("another").thumbnailUrl, preset.thumbnailUrl);
    EXPECT_EQ(AvatarModel::aPoseAnimationURL(), resources / "mirtan_A_pose_fixed.fbx");
}

// Paths and analytics are ignored by equality and hashing, so `moved` equals `server` and hashes
// alike. The set keeps two members: the preset and the server avatar.
TEST_F(AvatarModelTest, EqualityAndHashFollowIdentifierAndSourceOnly) {
    auto preset = AvatarModel::preset("same");
    auto server = *AvatarModel::fromCoreData(*record("same", "finished"));
    EXPECT_NE(preset, server);

    auto moved = server;
    moved.bodyURL = "/elsewhere/model.fbx";
    moved.thumbnailUrl = "/elsewhere/thumbnail.png";
    moved.analyticParams.clear();
    EXPECT_EQ(moved, server);
    EXPECT_EQ(std::hash<AvatarModel>{}(moved), std::hash<AvatarModel>{}(server));

    std::unordered_set<AvatarModel> set{preset, server, moved};
    EXPECT_EQ(set.size(), 2u);
}

// Parsing is exact and case-sensitive. Only "preset" and "server" are read, and toString gives
// those same texts back.
TEST_F(AvatarModelTest, SourceTypesReadOnlyFromTheirExactTexts) {
    EXPECT_EQ(dataSourceTypeFromText("preset"), AvatarModel::DataSourceType::preset);
    EXPECT_EQ(dataSourceTypeFromText("server"), AvatarModel::DataSourceType::server);
    for (const char* other : {"Preset", "", "SERVER", "local"})
        EXPECT_FALSE(dataSourceTypeFromText(other).has_value()) << other;
    EXPECT_EQ(toString(AvatarModel::DataSourceType::preset), "preset");
    EXPECT_EQ(toString(AvatarModel::DataSourceType::server), "server");
}
