// ctest-label: avatars
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/avatars/avatar_item_model.h"
#include "app/core/core_data_container.h"
#include "tests/support/avatar_records.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::addAvatarRecord;
using Key = PeAnalytics::PropertyKey;
using Kind = AvatarItemModel::Kind;

namespace {

class AvatarItemModelTest : public ::testing::Test {
  protected:
    // Builds a finished record with a created date of 100 and converts it. The result is
    // dereferenced without a check, so the helper relies on a finished record with an id always
    // becoming a model, which the AvatarModel tests cover.
    AvatarModel serverAvatar(const std::string& id) {
        return *AvatarModel::fromCoreData(*addAvatarRecord({id, "finished", 100}));
    }

    test::TempHome home;
};

}  // namespace

// Each case sets one status on the same record and states the entry it must become. A missing
// status, an empty one and an unknown one such as "queued" all fall back to processing. "failed"
// becomes a failed entry with empty partner and scan ids, because this record has no creation
// info. Only "finished" gives no entry here.
TEST_F(AvatarItemModelTest, UnfinishedRecordsBecomeTheirEntries) {
    struct Case {
        std::optional<std::string> status;
        std::optional<AvatarItemModel> item;
    };
    const Case cases[] = {
        {"processing", AvatarItemModel::processing("R")},
        {std::nullopt, AvatarItemModel::processing("R")},
        {"", AvatarItemModel::processing("R")},
        {"queued", AvatarItemModel::processing("R")},
        {"downloading", AvatarItemModel::downloading("R")},
        {"failed", AvatarItemModel::failedAvatar({"R", "", ""})},
        {"finished", std::nullopt},
    };
    // A single record is reused, and each pass overwrites its status, so the cases differ only in
    // that one field.
    auto record = addAvatarRecord({"R", std::nullopt, 100});
    for (const auto& c : cases) {
        record->setAvatarStatus(c.status);
        EXPECT_EQ(AvatarItemModel::fromCoreData(*record), c.item) << c.status.value_or("<none>");
    }
}

// The positional fields after the created date are read into the fail info as the partner id and
// then the scan id, as the expected value shows.
TEST_F(AvatarItemModelTest, AFailedEntryCarriesThePartnerIdsWhenThereAreAny) {
    auto withIds = addAvatarRecord({"F1", "failed", 100, "partner-1", "scan-1"});
    auto item = AvatarItemModel::fromCoreData(*withIds);
    ASSERT_TRUE(item && item->failInfo());
    EXPECT_EQ(*item->failInfo(), (AvatarFailInfo{"F1", "partner-1", "scan-1"}));

    // With `withInfo` set and no ids given, a creation info exists but holds no ids. The fail info
    // then carries empty strings rather than being absent.
    auto emptyInfo = addAvatarRecord({.id = "F2", .status = "failed", .withInfo = true});
    EXPECT_EQ(*AvatarItemModel::fromCoreData(*emptyInfo)->failInfo(),
              (AvatarFailInfo{"F2", "", ""}));
}

// The record is inserted straight into the view context without an id, so even a "failed" status,
// which would otherwise give an entry, gives none.
TEST_F(AvatarItemModelTest, ARecordWithoutIdMakesNoEntry) {
    auto record = persistentContainer().viewContext()->insert<CoreDataAvatar>();
    record->setAvatarStatus(std::string("failed"));
    EXPECT_FALSE(AvatarItemModel::fromCoreData(*record).has_value());
}

// A preset and a server avatar that share the identifier "same" differ, because identity includes
// the source. A changed thumbnail path leaves both equality and hash unchanged. Failed entries do
// differ when their partner ids differ.
TEST_F(AvatarItemModelTest, IdentityFollowsCaseAndPayload) {
    auto preset = AvatarItemModel::avatar(AvatarModel::preset("same"));
    auto server = AvatarItemModel::avatar(serverAvatar("same"));
    EXPECT_NE(preset, server);

    auto moved = *server.avatarModel();
    moved.thumbnailUrl = "/elsewhere/thumbnail.png";
    EXPECT_EQ(AvatarItemModel::avatar(moved), server);
    EXPECT_EQ(AvatarItemModel::avatar(moved).hash(), server.hash());

    EXPECT_NE(AvatarItemModel::processing("X"), AvatarItemModel::downloading("X"));
    EXPECT_EQ(AvatarItemModel::addAvatar(), AvatarItemModel::addAvatar());
    EXPECT_NE(AvatarItemModel::failedAvatar({"X", "a", ""}),
              AvatarItemModel::failedAvatar({"X", "", ""}));

    // Duplicates collapse by equality and hash. The two addAvatar entries count as one, server and
    // moved count as one, and the two processing "X" entries count as one. Preset, downloading "X"
    // and failed "X" stay distinct, which gives 1+1+1+1+1+1 = 6.
    std::unordered_set<AvatarItemModel> set{AvatarItemModel::addAvatar(),
                                            AvatarItemModel::addAvatar(),
                                            preset,
                                            server,
                                            AvatarItemModel::avatar(moved),
                                            AvatarItemModel::processing("X"),
                                            AvatarItemModel::downloading("X"),
                                            AvatarItemModel::failedAvatar({"X", "", ""}),
                                            AvatarItemModel::processing("X")};
    EXPECT_EQ(set.size(), 6u);
}

// An avatar entry adds its model's source type and id to the cell type. Every other kind reports
// only its cell type name.
TEST_F(AvatarItemModelTest, EveryEntryNamesItsCellTypeAndAvatarsAddTheirOwnProperties) {
    auto avatar = AvatarItemModel::avatar(AvatarModel::preset("dorel_qubo_lie"));
    EXPECT_EQ(avatar.analyticParams(),
              (PeAnalytics::Properties{{Key::avatar_cell_type, std::string("avatar")},
                                       {Key::avatar_source_type, std::string("preset")},
                                       {Key::avatar_id, std::string("dorel_qubo_lie")}}));
    struct Case {
        AvatarItemModel item;
        std::string cellType;
        Kind kind;
    };
    const Case cases[] = {
        {AvatarItemModel::addAvatar(), "addAvatar", Kind::addAvatar},
        {AvatarItemModel::failedAvatar({"F", "p", "s"}), "failed", Kind::failedAvatar},
        {AvatarItemModel::processing("P"), "processing", Kind::processing},
        {AvatarItemModel::downloading("D"), "downloading", Kind::downloading}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.kind(), c.kind);
        EXPECT_EQ(c.item.analyticParams(),
                  (PeAnalytics::Properties{{Key::avatar_cell_type, c.cellType}}));
    }
    // Only the processing and downloading entries are checked to carry a record id. The avatar
    // entry has none.
    EXPECT_EQ(AvatarItemModel::processing("P").recordId(), "P");
    EXPECT_EQ(AvatarItemModel::downloading("D").recordId(), "D");
    EXPECT_FALSE(avatar.recordId().has_value());
}
