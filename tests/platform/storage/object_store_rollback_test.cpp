// ctest-label: foundation
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/object_store.h"
#include "tests/support/temp_home.h"

using namespace platform::storage;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;
using namespace std::chrono_literals;

namespace {

// Notes on a shelf; a shelf holds one note.
ObjectModel notesModel() {
    ObjectModel model;
    model.name = "Notes";
    // Each entity lists its attributes and then its relationships; a relationship names its
    // destination entity and the inverse on that entity, so Note.shelf and Shelf.note name each
    // other and setting one side changes the other, as the test checks after its rollback.
    model.entities = {
        {"Note", {{"text", AttributeType::text}}, {{"shelf", "Shelf", "note"}}},
        {"Shelf", {{"name", AttributeType::text}}, {{"note", "Note", "shelf"}}},
    };
    return model;
}

class ObjectStoreRollback : public ::testing::Test {
  protected:
    void SetUp() override { reopen(); }

    void reopen() {
        // Drops the previous context before a new store opens the same file; on the first call
        // from SetUp there is none yet.
        context.reset();
        // A short wait for the file, so a held lock fails a save at once.
        auto opened =
            ObjectStore::open(notesModel(), home.root() / "notes.sqlite", ObjectStoreOptions{20ms});
        ASSERT_TRUE(opened.ok()) << opened.error();
        // The context runs on the main queue, so the change notices it sends reach the test only
        // while the main loop is pumped.
        context = ObjectContext::make(*opened, platform::dispatch::mainQueue());
    }
    ObjectPtr add(const std::string& entity, const std::string& attribute,
                  const std::string& value) {
        auto object = context->insertObject(entity);
        EXPECT_TRUE(object->setValue(attribute, value).ok());
        return object;
    }
    std::vector<std::string> noteTexts() {
        FetchRequest request("Note");
        // Sorting by text makes the expected lists independent of the order rows come back in.
        request.sortDescriptors = {{"text"}};
        auto notes = context->fetch(request);
        EXPECT_TRUE(notes.ok());
        std::vector<std::string> texts;
        // On a failed fetch the EXPECT above reports it, and the empty list makes the caller's
        // comparison fail rather than stop the test.
        for (const auto& note : notes.valueOr(std::vector<ObjectPtr>{}))
            texts.push_back(std::get<std::string>(note->value("text")));
        return texts;
    }
    // Another connection takes the file's write lock, as a second process would.
    sqlite3* holdWriteLock() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((home.root() / "notes.sqlite").c_str(), &db), SQLITE_OK);
        // BEGIN EXCLUSIVE takes the write lock at once, not at the first write, so the lock is
        // held until release; with the store's 20 ms wait, the context's save gives up.
        EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        return db;
    }
    static void release(sqlite3* db) {
        // Ending the transaction frees the lock; nothing was written in it, so the file is
        // unchanged.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    TempHome home;
    std::shared_ptr<ObjectContext> context;
};

}  // namespace

TEST_F(ObjectStoreRollback, AfterAFailedSaveTheContextIsBackToWhatTheFileHolds) {
    auto kept = add("Note", "text", "kept");
    auto edited = add("Note", "text", "edited");
    auto shelf = add("Shelf", "name", "top");
    ASSERT_TRUE(kept->setRelated("shelf", shelf).ok());
    // The file now holds "kept" on shelf "top" and "edited"; this is the state the rollback below
    // must come back to.
    ASSERT_TRUE(context->save().ok());

    std::optional<ChangeSet> heard;
    // The latest change set is kept, and the test pumps the main loop until one arrives.
    auto observing = context->observeChanges([&](const ChangeSet& changes) { heard = changes; });

    // A deletion (which also unlinks the shelf), a change and an insert fail to save together.
    context->deleteObject(kept);
    ASSERT_TRUE(edited->setValue("text", std::string("changed")).ok());
    add("Note", "text", "new");
    EXPECT_EQ(shelf->related("note"), nullptr);
    auto locked = holdWriteLock();
    auto saved = context->save();
    // Released before any ASSERT, so a failing check cannot return with the file still locked.
    release(locked);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, static_cast<int>(ObjectStoreError::saveFailed));
    // Fetch merges the pending changes: the deleted "kept" is gone, while "changed" and "new" show
    // although the save failed.
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"changed", "new"}));  // still pending
    ASSERT_TRUE(pumpMainUntil([&] { return heard.has_value(); }));

    // The notice heard so far came from the pending changes; clearing it lets the check after the
    // rollback see the rollback's own notice.
    heard.reset();
    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(kept->isDeleted());
    EXPECT_EQ(std::get<std::string>(edited->value("text")), "edited");
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"edited", "kept"}));
    // The rollback also undoes the unlink the deletion made, on both sides of the relationship.
    EXPECT_EQ(shelf->related("note"), kept);
    EXPECT_EQ(kept->related("shelf"), shelf);
    ASSERT_TRUE(pumpMainUntil([&] { return heard.has_value(); }));  // observers hear of it
    EXPECT_TRUE(heard->entities.contains("Note"));

    // The next save writes only its own change: the rolled-back deletion is not carried along.
    add("Note", "text", "later");
    ASSERT_TRUE(context->save().ok());
    reopen();
    // Reopening reads the file itself: only "later" was added, and neither "changed" nor "new"
    // reached it.
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"edited", "kept", "later"}));
}

TEST_F(ObjectStoreRollback, WithNothingPendingRollbackChangesNothing) {
    add("Note", "text", "saved");
    ASSERT_TRUE(context->save().ok());
    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    // With nothing pending, rollback leaves what the save wrote in place.
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"saved"}));
}
