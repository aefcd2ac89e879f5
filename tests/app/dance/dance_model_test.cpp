// ctest-label: catalogue
#include "app/dance/dance_model.h"

#include <gtest/gtest.h>

#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/downloads/storage_unzip_url_operation.h"
#include "app/core/downloads/video_storage_operation.h"
#include "tests/support/temp_home.h"

using namespace korvane;

namespace {

// Each test starts and ends with a fresh persistent container, so version records never pass
// between tests; the TempHome member is built before SetUp runs.
class DanceModelTest : public ::testing::Test {
  protected:
    void SetUp() override { resetPersistentContainer(); }
    void TearDown() override { resetPersistentContainer(); }

    // A document with only order, title, both addresses and the version; subtitle and release date
    // stay unset.
    static DanceDocument document(const std::string& id, int64_t version) {
        DanceDocumentInfo info;
        info.order = 1;
        info.title = "Groove";
        info.previewUrl = "gs://b/p.mp4";
        info.version = version;
        info.backgroundUrl = "gs://b/c.png";
        return DanceDocument{id, info};
    }
    // The preview operation is taken as a VideoStorageOperation; its version manager reports how
    // the stored version compared with this document's.
    static OldVersionType oldVersionOf(const DanceModel& dance) {
        return std::dynamic_pointer_cast<VideoStorageOperation>(dance.previewOperation)
            ->versionManager()
            .oldVersion();
    }
    // Returns nullopt both when the fetch fails and when no record exists for the id.
    static std::optional<int32_t> storedVersion(const std::string& id) {
        auto context = persistentContainer().viewContext();
        auto found = CoreDataAnimationVersion::fetch(id, *context);
        if (!found || !*found) return std::nullopt;
        return (*found)->version();
    }

    korvane::test::TempHome home;
};

}  // namespace

TEST_F(DanceModelTest, VersionsAreRecordedAndCompared) {
    // The first snapshot finds no record and writes 3; the same version then reads as sameAsNew,
    // and raising it to 4 reports the old 3 and overwrites the record.
    auto first = DanceModel::initFromServer(document("abc", 3));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(oldVersionOf(*first), OldVersionType::doesntExist());
    EXPECT_EQ(storedVersion("abc"), 3);

    auto again = DanceModel::initFromServer(document("abc", 3));
    EXPECT_EQ(oldVersionOf(*again), OldVersionType::sameAsNew());

    auto raised = DanceModel::initFromServer(document("abc", 4));
    EXPECT_EQ(oldVersionOf(*raised), OldVersionType::existButNotSameAsNew(3));
    EXPECT_EQ(storedVersion("abc"), 4);
    auto afterwards = DanceModel::initFromServer(document("abc", 4));
    EXPECT_EQ(oldVersionOf(*afterwards), OldVersionType::sameAsNew());

    // All three producers share the one state.
    auto animation =
        std::dynamic_pointer_cast<StorageUnzipURLOperation>(raised->animationOperation);
    auto sound = std::dynamic_pointer_cast<VideoStorageOperation>(raised->soundOperation);
    EXPECT_EQ(animation->versionManager().oldVersion(), OldVersionType::existButNotSameAsNew(3));
    // The names join a folder, a prefix, the id and "_v" with the new version, 4 here.
    EXPECT_EQ(animation->versionManager().versionedName(), "animations/fbx_abc_v4");
    EXPECT_EQ(sound->versionManager().versionedName(), "sound/sound_abc_v4");
}

TEST_F(DanceModelTest, FieldsAndIdentity) {
    auto info = document("abc", 1);
    info.value.subtitle = "Easy";
    auto one = DanceModel::initFromServer(info);
    auto two = DanceModel::initFromServer(document("abc", 1));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->name, "abc");
    EXPECT_EQ(one->titleLabel, "Groove");
    EXPECT_EQ(one->subtitleLabel, "Easy");
    EXPECT_EQ(one->sourceType, DanceModel::DataSourceType::server);
    // With no release date in the document the model falls back to distantPast.
    EXPECT_EQ(one->releaseDate, distantPast());
    EXPECT_EQ(one->identifier, info.uuid);
    // Identity follows the document's uuid, not its id: the two snapshots of "abc" carry different
    // uuids, while a copy equals its source and shares its operations.
    EXPECT_FALSE(*one == *two);  // two snapshots, two dances
    DanceModel copy = *one;
    EXPECT_TRUE(copy == *one);
    EXPECT_EQ(copy.previewOperation, one->previewOperation);

    using Key = PeAnalytics::PropertyKey;
    // The name property matches across snapshots; the uuid property differs and holds the
    // identifier's string.
    EXPECT_EQ(one->analyticProperties.at(Key::dance_name),
              two->analyticProperties.at(Key::dance_name));
    EXPECT_NE(one->analyticProperties.at(Key::dance_uuid),
              two->analyticProperties.at(Key::dance_uuid));
    EXPECT_EQ(std::get<std::string>(one->analyticProperties.at(Key::dance_uuid)),
              one->identifier.uuidString());
    EXPECT_EQ(std::get<std::string>(one->analyticProperties.at(Key::dance_type)), "server");
    EXPECT_EQ(danceDataSourceTypeFromString("preset"), DanceModel::DataSourceType::preset);
    // Parsing the source type is case-sensitive: "Server" is refused.
    EXPECT_FALSE(danceDataSourceTypeFromString("Server"));
}

TEST_F(DanceModelTest, VersionsOutsideTheStoredRangeAndUnsafeIdsAreNotRecorded) {
    // 2^40 does not fit the stored 32-bit version, so nothing is recorded and the old version
    // reads doesntExist, though the model is still made.
    auto huge = DanceModel::initFromServer(document("abc", int64_t{1} << 40));
    ASSERT_TRUE(huge);
    EXPECT_EQ(oldVersionOf(*huge), OldVersionType::doesntExist());
    EXPECT_FALSE(storedVersion("abc"));

    // An id of ".." makes initFromServer fail and leaves no record.
    EXPECT_FALSE(DanceModel::initFromServer(document("..", 1)));
    EXPECT_FALSE(storedVersion(".."));
}
