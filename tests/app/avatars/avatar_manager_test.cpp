// ctest-label: avatars
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "app/avatars/avatar_manager.h"
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "app/core/filer.h"
#include "app/qubo/qubo_user.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "tests/support/avatar_records.h"
#include "tests/support/partner_service_fixture.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using test::addAvatarRecord;
namespace fs = std::filesystem;

namespace {

// Lines are compared whole and exactly, so "success" inside a longer printed line does not count
// as a match.
bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string each; std::getline(lines, each);)
        if (each == line) return true;
    return false;
}

// Pumps the main loop for the full time with a condition that is never true. This gives late
// callbacks or requests a chance to arrive before a test checks that nothing happened. The timeout
// result is dropped because timing out is the expected outcome.
void pumpFor(std::chrono::milliseconds time) {
    (void)pumpMainUntil([] { return false; }, time);
}

class AvatarManagerTest : public ::testing::Test {
  protected:
    // Each test gets its own manager, built on the partner environment's provider and the shared
    // QuboUser.
    AvatarManagerTest() : manager(AvatarManager::make(env.provider(), &QuboUser::shared())) {}

    std::shared_ptr<platform::storage::ObjectContext> context() {
        return persistentContainer().viewContext();
    }

    // Saving must answer on a later turn of the main loop and never inside the call. If no answer
    // comes while pumping, the helper returns a "no answer" failure so the caller's check fails.
    platform::Status save(const std::string& id, bool finished) {
        std::optional<platform::Status> result;
        manager->saveAvatar(id, finished,
                            [&result](const platform::Status& status) { result = status; });
        EXPECT_FALSE(result.has_value()) << "saving runs on a later turn";
        EXPECT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
        return result.value_or(platform::fail("no answer"));
    }

    std::vector<std::string> itemIds() {
        std::vector<std::string> ids;
        for (const auto& record : manager->items()) ids.push_back(record->id().value_or("<none>"));
        return ids;
    }

    // Fetches every record of the entity whose id column equals `id` from the view context.
    // Duplicates therefore show up as extra elements. A failed fetch fails the test and returns an
    // empty list.
    template <class Record>
    std::vector<std::shared_ptr<Record>> all(const std::string& id) {
        platform::storage::FetchRequest request(Record::entityName);
        request.predicate = platform::storage::Predicate::equal("id", id);
        auto found = context()->template fetch<Record>(request);
        EXPECT_TRUE(found.ok());
        return found ? *found : std::vector<std::shared_ptr<Record>>{};
    }

    // Opens the store file through a separate SQLite connection. This lets a test add triggers or
    // rename tables behind the container, so the store fails in a controlled way.
    void execSQL(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(persistentContainer().storeFile().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Creates the avatar's folder with a placeholder thumbnail and model file, so deletion can be
    // checked against real files.
    void writeFiles(const std::string& id) {
        auto folder = avatarsDirectory() / id;
        ASSERT_TRUE(platform::storage::createFolders(folder).ok());
        ASSERT_TRUE(
            platform::storage::writeAtomically(folder / "thumbnail.png", std::string("png")).ok());
        ASSERT_TRUE(
            platform::storage::writeAtomically(folder / "model_T.fbx", std::string("fbx")).ok());
    }

    test::PartnerTestEnvironment env;
    test::PartnerService& partner = env.service;
    std::shared_ptr<AvatarManager> manager;
};

}  // namespace

// The expected order is descending by created date: 300, 200, 100, and the undated record last. A
// status the code does not know ("unexpected") is still listed.
TEST_F(AvatarManagerTest, ListsEveryRecordNewestFirstAndFollowsChanges) {
    addAvatarRecord({"old", "finished", 100});
    addAvatarRecord({"undated", "failed", std::nullopt});
    addAvatarRecord({"newest", "processing", 300});
    addAvatarRecord({"middle", "unexpected", 200});

    manager->startListen();
    // startListen delivers nothing synchronously, so the list is still empty right after the call.
    EXPECT_TRUE(manager->items().empty()) << "the first list arrives on a later turn";
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 4; }));
    EXPECT_EQ(itemIds(), (std::vector<std::string>{"newest", "middle", "old", "undated"}));

    // A record added after listening starts reaches the list with no further call and goes to the
    // front, because 400 is the newest date.
    addAvatarRecord({"latest", "downloading", 400});
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 5; }));
    EXPECT_EQ(itemIds().front(), "latest");
}

// One manager is started once and the other twice, and both count their deliveries. If the second
// startListen added another follower, `deliveredTwice` would exceed `deliveredOnce`. The extra 20
// ms pump gives any duplicate delivery time to arrive.
TEST_F(AvatarManagerTest, ASecondStartListenAddsNoSecondFollower) {
    auto once = AvatarManager::make(env.provider(), &QuboUser::shared());
    int deliveredOnce = 0;
    int deliveredTwice = 0;
    auto a = once->itemsPublisher().sink([&](const auto&) { ++deliveredOnce; });
    auto b = manager->itemsPublisher().sink([&](const auto&) { ++deliveredTwice; });
    once->startListen();
    manager->startListen();
    manager->startListen();
    EXPECT_TRUE(manager->alreadyStartListen());

    ASSERT_TRUE(save("A", false).ok());
    ASSERT_TRUE(
        pumpMainUntil([&] { return manager->items().size() == 1 && once->items().size() == 1; }));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(deliveredTwice, deliveredOnce);
}

// A fresh unfinished save makes one avatar record with status "processing" and a created date,
// plus one linked creation info at step "notInited". It also commits the view context, so no
// changes remain pending.
TEST_F(AvatarManagerTest, SavingANewUnfinishedAvatarMakesBothRecordsWithTheDefaultStep) {
    manager->startListen();
    ASSERT_TRUE(save("N1", false).ok());
    auto avatars = all<CoreDataAvatar>("N1");
    auto infos = all<CoreDataQuboAvatarCreationInfo>("N1");
    ASSERT_EQ(avatars.size(), 1u);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(avatars[0]->avatarStatus(), "processing");
    EXPECT_TRUE(avatars[0]->createdDate().has_value());
    EXPECT_EQ(avatars[0]->quboInfo(), infos[0]);
    EXPECT_EQ(infos[0]->step(), "notInited");
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_TRUE(pumpMainUntil([&] { return itemIds() == std::vector<std::string>{"N1"}; }));
}

// Saving "X" again as finished updates the existing pair of records instead of inserting new ones.
// It sets status "finished" and step "downloaded", and the list then shows X ahead of Y.
TEST_F(AvatarManagerTest, SavingAnIdAgainAsFinishedKeepsOneRecordAndMovesItToTheTop) {
    manager->startListen();
    ASSERT_TRUE(save("X", false).ok());
    ASSERT_TRUE(save("Y", false).ok());
    ASSERT_TRUE(pumpMainUntil([&] { return itemIds() == std::vector<std::string>{"Y", "X"}; }));

    ASSERT_TRUE(save("X", true).ok());
    auto avatars = all<CoreDataAvatar>("X");
    auto infos = all<CoreDataQuboAvatarCreationInfo>("X");
    ASSERT_EQ(avatars.size(), 1u);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(avatars[0]->avatarStatus(), "finished");
    EXPECT_EQ(infos[0]->step(), "downloaded");
    EXPECT_TRUE(pumpMainUntil([&] { return itemIds() == std::vector<std::string>{"X", "Y"}; }));
}

// The trigger aborts every insert into the avatar table. The save's callback then receives a
// failure, and the manager prints its save-context error.
TEST_F(AvatarManagerTest, AFailedSaveIsReportedToTheCaller) {
    execSQL(
        "CREATE TRIGGER refuse BEFORE INSERT ON \"CoreDataAvatar\" "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    testing::internal::CaptureStdout();
    auto saved = save("F1", false);
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(printed.find("AvatarManager save context error: "), std::string::npos) << printed;
}

// Both an update of an existing id and a first save of a new id look up the stored records first.
// Renaming either table makes that lookup fail, so both saves fail, print the fetch error and
// leave the context unchanged. The table is renamed back before the next round.
TEST_F(AvatarManagerTest, AStoreThatCannotAnswerNeverGetsASecondRecordOfAnId) {
    ASSERT_TRUE(save("D1", false).ok());
    // Either lookup failing stops the save before anything changes.
    for (const std::string table : {"CoreDataAvatar", "CoreDataQuboAvatarCreationInfo"}) {
        execSQL("ALTER TABLE \"" + table + "\" RENAME TO \"Away\"");
        testing::internal::CaptureStdout();
        auto existing = save("D1", true);
        auto fresh = save("D3", true);
        auto printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(existing.ok()) << table;
        EXPECT_FALSE(fresh.ok()) << table;
        EXPECT_NE(printed.find("AvatarManager fetch error: "), std::string::npos) << printed;
        EXPECT_FALSE(context()->hasChanges()) << table;
        execSQL("ALTER TABLE \"Away\" RENAME TO \"" + table + "\"");
    }

    // Once the store is mended, saves work again. D1 is still a single "processing" record, and D3
    // was never written to either table.
    ASSERT_TRUE(save("D2", false).ok());
    auto avatars = all<CoreDataAvatar>("D1");
    ASSERT_EQ(avatars.size(), 1u);
    EXPECT_EQ(avatars[0]->avatarStatus(), "processing");
    EXPECT_EQ(all<CoreDataQuboAvatarCreationInfo>("D1").size(), 1u);
    EXPECT_TRUE(all<CoreDataAvatar>("D3").empty());
    EXPECT_TRUE(all<CoreDataQuboAvatarCreationInfo>("D3").empty());
}

// The record and the folder's contents go away before deleteAvatar returns, but the folder itself
// stays. The partner avatar is deleted later on the main loop, and "success" is printed as a line
// of its own.
TEST_F(AvatarManagerTest, DeletingRemovesTheFilesTheRecordAndThePartnerAvatar) {
    addAvatarRecord({"L1", "finished", 100, "partner-1"});
    partner.createAvatar("partner-1");
    writeFiles("L1");
    manager->startListen();
    ASSERT_TRUE(pumpMainUntil([&] { return manager->items().size() == 1; }));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->deleteAvatar("L1").ok());
    EXPECT_TRUE(all<CoreDataAvatar>("L1").empty());
    const fs::path folder = avatarsDirectory() / "L1";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    bool deleted = pumpMainUntil(
        [&] { return partner.deletedAvatars() == std::vector<std::string>{"partner-1"}; });
    pumpFor(std::chrono::milliseconds(50));
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(hasLine(output, "success")) << output;
    EXPECT_TRUE(pumpMainUntil([&] { return manager->items().empty(); }));
}

// Two ways the store can fail: a trigger that refuses the delete, and a renamed table so the
// record cannot be found. In both, the call fails and prints the id, the files stay, and the row
// is still in the file. No partner request is ever sent.
TEST_F(AvatarManagerTest, ARecordThatCannotBeDeletedKeepsItsFilesAndItsPartnerAvatar) {
    struct Case {
        const char* name;
        const char* breakSQL;  // makes the store fail
        const char* mendSQL;
    };
    const Case cases[] = {
        {"the delete is refused",
         "CREATE TRIGGER refuse BEFORE DELETE ON \"CoreDataAvatar\" "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         "DROP TRIGGER refuse"},
        {"the record cannot be looked up", "ALTER TABLE \"CoreDataAvatar\" RENAME TO \"Away\"",
         "ALTER TABLE \"Away\" RENAME TO \"CoreDataAvatar\""},
    };
    // The counter gives each case its own id, K1 and K2, so the second case does not meet the
    // first one's record.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "K" + std::to_string(++n);
        addAvatarRecord({id, "finished", 100, "partner-" + id});
        writeFiles(id);
        execSQL(c.breakSQL);
        testing::internal::CaptureStdout();
        auto deleted = manager->deleteAvatar(id);
        auto printed = testing::internal::GetCapturedStdout();
        // The schema is mended straight after the call, before any assertion can return early. The
        // direct SELECT below also needs the table under its real name.
        execSQL(c.mendSQL);
        EXPECT_FALSE(deleted.ok());
        EXPECT_NE(printed.find("AvatarManager could not delete avatar " + id), std::string::npos)
            << printed;
        const fs::path folder = avatarsDirectory() / id;
        EXPECT_TRUE(fs::exists(folder / "thumbnail.png"));
        EXPECT_TRUE(fs::exists(folder / "model_T.fbx"));

        // What the file holds, read afresh: the record is still there.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(persistentContainer().storeFile().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"CoreDataAvatar\" WHERE id = ?", -1,
                                     &statement, nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite copy the id text, so the binding does not depend on the
        // string's lifetime.
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(partner.journal().empty());
}

// Three records have no usable partner id: no creation info, an empty partner id, and an info with
// no ids. Each is deleted locally and sends no partner request.
TEST_F(AvatarManagerTest, AnAvatarWithoutAPartnerIdIsDeletedOnlyHere) {
    addAvatarRecord({"no-info", "failed", 100});
    addAvatarRecord({"empty-id", "failed", 100, ""});
    addAvatarRecord({.id = "info-without-id", .status = "failed", .withInfo = true});

    for (const auto* id : {"no-info", "empty-id", "info-without-id"}) {
        EXPECT_TRUE(manager->deleteAvatar(id).ok());
        EXPECT_TRUE(all<CoreDataAvatar>(id).empty()) << id;
    }
    // Deleting an id that was never stored still succeeds, and its folder exists afterwards.
    EXPECT_TRUE(manager->deleteAvatar("never-existed").ok());
    EXPECT_TRUE(fs::is_directory(avatarsDirectory() / "never-existed"));
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(partner.journal().empty());
}

// The two sources are passed as {vendor, cloud user}. If either returns nothing, no request
// reaches the partner at all.
TEST_F(AvatarManagerTest, NoPartnerAccountOrAFailedSignInSendsNoDeleteRequest) {
    auto vendor = [] { return std::optional<std::string>(test::PartnerTestEnvironment::vendorId); };
    auto cloudUser = [] {
        return std::optional<std::string>(test::PartnerTestEnvironment::cloudUserId);
    };
    auto none = [] { return std::optional<std::string>(); };
    QuboUser::shared().setSources({none, cloudUser});
    addAvatarRecord({"V1", "finished", 100, "partner-v"});
    EXPECT_TRUE(manager->deleteAvatar("V1").ok());
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(partner.journal().empty());

    QuboUser::shared().setSources({vendor, none});
    addAvatarRecord({"V2", "finished", 100, "partner-v"});
    EXPECT_TRUE(manager->deleteAvatar("V2").ok());
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(partner.journal().empty());

    // With both ids present but login refused with 401, login is requested twice and the delete
    // request is never sent.
    QuboUser::shared().setSources({vendor, cloudUser});
    test::PartnerFault refused;
    refused.status = 401;
    partner.setFault(test::partner_endpoint::login, refused);
    addAvatarRecord({"V3", "finished", 100, "partner-v"});
    EXPECT_TRUE(manager->deleteAvatar("V3").ok());
    ASSERT_TRUE(
        pumpMainUntil([&] { return partner.requests(test::partner_endpoint::login).size() == 2; }));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(partner.requests(test::partner_endpoint::deleteAvatar).empty());
}

// A 500 from the partner's delete endpoint is only printed with its status code. The local delete
// still reports success and removes the record, and no "success" line appears.
TEST_F(AvatarManagerTest, AFailedPartnerDeleteIsOnlyPrinted) {
    test::PartnerFault broken;
    broken.status = 500;
    partner.setFault(test::partner_endpoint::deleteAvatar, broken);
    addAvatarRecord({"E1", "finished", 100, "partner-e"});
    partner.createAvatar("partner-e");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->deleteAvatar("E1").ok());
    ASSERT_TRUE(pumpMainUntil(
        [&] { return partner.requests(test::partner_endpoint::deleteAvatar).size() == 1; }));
    pumpFor(std::chrono::milliseconds(50));
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(hasLine(output, "Status code didn't fall within the given range: 500")) << output;
    EXPECT_FALSE(hasLine(output, "success"));
    EXPECT_TRUE(all<CoreDataAvatar>("E1").empty());
}
