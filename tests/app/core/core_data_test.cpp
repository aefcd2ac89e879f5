// ctest-label: startup
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/core/core_data_container.h"
#include "app/core/core_data_fetcher.h"
#include "app/core/core_data_model.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "tests/support/temp_home.h"

using namespace korvane;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;
using platform::storage::FetchedResultsController;

namespace {

// Each test gets its own TempHome; it is declared as the fixture's only field, so it lives for the
// whole test and is dropped only after the test body has run.
class CoreDataTest : public ::testing::Test {
  protected:
    // Every test reaches the store through the shared container's view context; the first test
    // expects this context to run on the main queue.
    std::shared_ptr<platform::storage::ObjectContext> context() {
        return persistentContainer().viewContext();
    }

    // The avatar is only inserted, not saved, so callers save themselves. For example,
    // addAvatar("A1", 100) gives status "processing" and a created date 100 seconds after 1970,
    // which the round-trip test reads back unchanged.
    std::shared_ptr<CoreDataAvatar> addAvatar(const std::string& id, int secondsSince1970) {
        auto avatar = context()->insert<CoreDataAvatar>();
        avatar->setId(id);
        avatar->setAvatarStatus(std::string("processing"));
        avatar->setCreatedDate(Date(std::chrono::seconds(secondsSince1970)));
        return avatar;
    }

    TempHome home;
};

}  // namespace

// The store lives at the data folder joined with "Korvane.sqlite", the container name is
// "Korvane", and the file must already exist on disk once the container has been reached.
TEST_F(CoreDataTest, TheStoreIsOneFileNamedAfterTheModelInTheDataFolder) {
    auto expected = platform::storage::AppFolders::current().data / "Korvane.sqlite";
    EXPECT_EQ(persistentContainer().storeFile(), expected);
    EXPECT_EQ(persistentContainer().name(), "Korvane");
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(context()->queue(), platform::dispatch::mainQueue());
    EXPECT_TRUE(std::filesystem::exists(expected));
}

// Freshly inserted records must carry the model's defaults: step "notInited", no avatar id and
// animation version 0. Saving them with only those defaults must succeed.
TEST_F(CoreDataTest, NewRecordsCarryTheModelDefaults) {
    auto info = context()->insert<CoreDataQuboAvatarCreationInfo>();
    EXPECT_EQ(info->step(), "notInited");
    EXPECT_FALSE(info->avatarId().has_value());
    auto version = context()->insert<CoreDataAnimationVersion>();
    EXPECT_EQ(version->version(), 0);
    EXPECT_TRUE(context()->save().ok());
}

TEST_F(CoreDataTest, RecordsRoundTripWithTheirRelation) {
    auto avatar = addAvatar("A1", 100);
    auto info = context()->insert<CoreDataQuboAvatarCreationInfo>();
    info->setId(std::string("A1"));
    info->setParams(Blob{'{', '}'});
    info->setUploadURL(std::string("https://upload.example/1"));
    // Setting the relation from the avatar's side is enough for the info's avatar() to return the
    // same object, so the inverse side is kept in step.
    avatar->setQuboInfo(info);
    EXPECT_EQ(info->avatar(), avatar);
    ASSERT_TRUE(context()->save().ok());

    resetPersistentContainer();  // read back from the file
    // fetch returns a result that holds a pointer, so a real match needs both ok() and a non-null
    // value.
    auto found = CoreDataAvatar::fetch("A1", *context());
    ASSERT_TRUE(found.ok());
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ((*found)->avatarStatus(), "processing");
    EXPECT_EQ((*found)->createdDate(), Date(std::chrono::seconds(100)));
    auto readInfo = (*found)->quboInfo();
    ASSERT_NE(readInfo, nullptr);
    EXPECT_EQ(readInfo->params(), (Blob{'{', '}'}));
    EXPECT_EQ(readInfo->uploadURL(), "https://upload.example/1");
    // The step was never set, so the default value "notInited" must have been saved to the file
    // and read back.
    EXPECT_EQ(readInfo->step(), "notInited");
}

// fetch has three outcomes: ok with null when nothing matches (id "B2", or an animation version
// when none is stored), ok with an object, and not ok when the store itself fails.
TEST_F(CoreDataTest, FetchByIdTellsNoneFromFailure) {
    addAvatar("A1", 1);
    ASSERT_TRUE(context()->save().ok());

    auto missing = CoreDataAvatar::fetch("B2", *context());
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, nullptr);
    auto version = CoreDataAnimationVersion::fetch("dance", *context());
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(*version, nullptr);

    // The store stops answering: an error, which a caller must not take for "none".
    sqlite3* db = nullptr;
    // A separate SQLite connection drops the avatar table behind the container's back, so the next
    // fetch must come back as a failure rather than an empty match.
    ASSERT_EQ(sqlite3_open(persistentContainer().storeFile().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "DROP TABLE \"CoreDataAvatar\"", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto failed = CoreDataAvatar::fetch("A1", *context());
    EXPECT_FALSE(failed.ok());
}

// With no fetchedResultsController set, performFetch leaves the list empty. The sink sees two
// empty lists in all.
TEST_F(CoreDataTest, FetcherWithoutControllerPublishesAnEmptyList) {
    auto fetcher = std::make_shared<CoreDataFetcher<CoreDataAvatar>>();
    std::vector<size_t> sizes;
    auto subscription =
        fetcher->items.publisher().sink([&](const auto& items) { sizes.push_back(items.size()); });
    fetcher->performFetch();
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 0}));
}

// The list is sorted by createdDate in descending order, so "new" (200) comes before "old" (100).
// Saving a new avatar updates items without another call to performFetch.
TEST_F(CoreDataTest, FetcherRepublishesNewestFirstOnEveryChange) {
    addAvatar("old", 100);
    ASSERT_TRUE(context()->save().ok());

    auto request = CoreDataAvatar::fetchRequest();
    request.sortDescriptors = {{"createdDate", false}};
    auto fetcher = std::make_shared<CoreDataFetcher<CoreDataAvatar>>();
    fetcher->fetchedResultsController = FetchedResultsController::make(request, context());
    fetcher->performFetch();
    ASSERT_EQ(fetcher->items.get().size(), 1u);

    addAvatar("new", 200);
    ASSERT_TRUE(context()->save().ok());
    auto items = fetcher->items.get();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->id(), "new");
    EXPECT_EQ(items[1]->id(), "old");

    items[1]->setAvatarStatus(std::string("finished"));  // a change of content, not of order
    size_t published = 0;
    auto subscription = fetcher->items.publisher().sink([&](const auto&) { ++published; });
    // pumpMainUntil runs the main loop until the sink has counted two publications, so a change to
    // a field of a listed object is published again even though the order stays the same.
    ASSERT_TRUE(pumpMainUntil([&] { return published == 2; }));
}

// Stdout must be captured before performFetch because the failure is only printed. Sorting on an
// attribute the model lacks makes the fetch fail, and items stays empty.
TEST_F(CoreDataTest, FetcherKeepsItsListWhenTheFetchFails) {
    testing::internal::CaptureStdout();
    auto request = CoreDataAvatar::fetchRequest();
    request.sortDescriptors = {{"missingAttribute"}};
    auto fetcher = std::make_shared<CoreDataFetcher<CoreDataAvatar>>();
    fetcher->fetchedResultsController = FetchedResultsController::make(request, context());
    fetcher->performFetch();
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("NSFetchedResultsController.performFetch() failed: "),
              std::string::npos);
    EXPECT_TRUE(fetcher->items.get().empty());
}
