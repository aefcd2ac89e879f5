// ctest-label: startup
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "platform/storage/object_store.h"
#include "platform/storage/object_store_results.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_home.h"

using namespace platform::storage;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;
using namespace std::chrono_literals;

namespace {

// A small model of its own: a shelf holds one book; books have every attribute type.
ObjectModel libraryModel() {
    ObjectModel model;
    model.name = "Library";
    model.entities = {
        {"Book",
         {
             {"title", AttributeType::text, true, {}, true},
             {"link", AttributeType::url},
             {"pages", AttributeType::integer32, false, int64_t{0}},
             {"copies", AttributeType::integer},
             {"rating", AttributeType::decimal},
             {"lent", AttributeType::boolean, true, false},
             {"added", AttributeType::date},
             {"cover", AttributeType::bytes},
             {"state", AttributeType::text, true, std::string("new")},
         },
         {{"shelf", "Shelf", "book"}}},
        {"Shelf", {{"name", AttributeType::text}}, {{"book", "Book", "shelf"}}},
    };
    return model;
}

std::string title(const ObjectPtr& object) {
    // std::get throws if the title is not text, so this is used only on books that have a title.
    return std::get<std::string>(object->value("title"));
}

std::vector<std::string> titles(const std::vector<ObjectPtr>& objects) {
    std::vector<std::string> result;
    for (const auto& object : objects) result.push_back(title(object));
    return result;
}

class ObjectStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    void open(ObjectModel model = libraryModel(), ObjectStoreOptions options = {}) {
        // Drops the old context before the store is opened again on the same file, as the tests
        // that reopen need.
        context.reset();
        auto opened = ObjectStore::open(std::move(model), file(), options);
        // ASSERT inside a void helper returns from the helper only, leaving context empty for the
        // test.
        ASSERT_TRUE(opened.ok()) << opened.error();
        context = ObjectContext::make(*opened, platform::dispatch::mainQueue());
    }
    std::filesystem::path file() const { return home.root() / "library.sqlite"; }

    ObjectPtr addBook(const std::string& name, int64_t pages = 0) {
        auto book = context->insertObject("Book");
        EXPECT_TRUE(book->setValue("title", name).ok());
        EXPECT_TRUE(book->setValue("pages", pages).ok());
        return book;
    }
    std::vector<ObjectPtr> fetchAll(FetchRequest request = FetchRequest("Book")) {
        auto fetched = context->fetch(request);
        EXPECT_TRUE(fetched.ok()) << fetched.error();
        // After the EXPECT reports a failure, an empty list makes the caller's checks fail instead
        // of dereferencing an error.
        return fetched.ok() ? *fetched : std::vector<ObjectPtr>{};
    }
    // Runs SQL on a second connection to the same file, as another process would.
    void sideConnection(const std::string& sql, sqlite3** keep = nullptr) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        if (keep) {
            *keep = db;
        } else {
            sqlite3_close(db);
        }
    }

    TempHome home;
    std::shared_ptr<ObjectContext> context;
};

}  // namespace

TEST(ObjectModelTest, RejectsModelsTheStoreCouldNotUseSafely) {
    struct Case {
        const char* what;
        std::function<void(ObjectModel&)> damage;
    };
    const Case cases[] = {
        {"quote in an entity name", [](ObjectModel& m) { m.entities[0].name = "Bo\"ok"; }},
        {"SQL in an attribute name",
         [](ObjectModel& m) { m.entities[0].attributes[0].name = "title; DROP TABLE x"; }},
        {"reserved column", [](ObjectModel& m) { m.entities[0].attributes[0].name = "Z_PK"; }},
        {"repeated attribute", [](ObjectModel& m) { m.entities[0].attributes[1].name = "title"; }},
        {"default of the wrong type",
         [](ObjectModel& m) { m.entities[0].attributes[2].defaultValue = std::string("x"); }},
        {"missing destination",
         [](ObjectModel& m) { m.entities[0].relationships[0].destinationEntity = "Room"; }},
        {"inverse that does not point back",
         [](ObjectModel& m) { m.entities[1].relationships[0].inverseName = "x"; }},
    };
    // The untouched model is valid, so each failure below comes from its one damage alone.
    ASSERT_TRUE(libraryModel().validate().ok());
    for (const auto& c : cases) {
        auto model = libraryModel();
        c.damage(model);
        EXPECT_FALSE(model.validate().ok()) << c.what;
    }
    TempHome home;
    auto bad = libraryModel();
    bad.entities[0].name = "Bo\"ok";
    // Opening runs the same checks: an invalid model is reported as invalidModel, not as a general
    // open failure.
    auto opened = ObjectStore::open(bad, home.root() / "bad.sqlite");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, static_cast<int>(ObjectStoreError::invalidModel));
}

TEST_F(ObjectStoreTest, NewObjectsStartWithTheModelDefaults) {
    auto book = context->insertObject("Book");
    EXPECT_EQ(book->entityName(), "Book");
    // A key is given at insert, before any save; the shared-file test relies on this to learn a
    // pending book's key.
    EXPECT_GT(book->primaryKey(), 0);
    EXPECT_EQ(std::get<std::string>(book->value("state")), "new");
    EXPECT_EQ(std::get<int64_t>(book->value("pages")), 0);
    EXPECT_EQ(std::get<bool>(book->value("lent")), false);
    // Title has no default, so it starts as the empty value, std::monostate.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(book->value("title")));
    EXPECT_TRUE(book->isInserted());
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(ObjectStoreTest, EveryAttributeTypeSurvivesSaveAndReopen) {
    // The date carries a non-zero microsecond part, so the round trip shows no precision is lost.
    const Date added{std::chrono::microseconds(1'631'750'400'123'456)};
    auto book = addBook("Dune", 412);
    ASSERT_TRUE(book->setValue("link", std::string("https://example.org/dune")).ok());
    // Nine billion is beyond 32 bits; copies must keep it whole, where pages would refuse it.
    ASSERT_TRUE(book->setValue("copies", int64_t{9'000'000'000}).ok());
    ASSERT_TRUE(book->setValue("rating", 4.5).ok());
    ASSERT_TRUE(book->setValue("lent", true).ok());
    ASSERT_TRUE(book->setValue("added", added).ok());
    ASSERT_TRUE(book->setValue("cover", Blob{0, 1, 2, 255}).ok());
    auto empty = addBook("Empty cover");
    // An empty Blob is a value of its own: it reads back as an empty Blob, not as the empty value.
    ASSERT_TRUE(empty->setValue("cover", Blob{}).ok());
    ASSERT_TRUE(context->save().ok());
    EXPECT_FALSE(context->hasChanges());
    // A successful save clears the inserted mark and the context's pending changes.
    EXPECT_FALSE(book->isInserted());

    open();  // a new store on the same file
    FetchRequest request("Book");
    request.sortDescriptors = {{"title"}};
    auto books = fetchAll(request);
    ASSERT_EQ(books.size(), 2u);
    const auto& read = books[0];
    EXPECT_EQ(title(read), "Dune");
    // The reopened store reads the same row, with the key given at insert.
    EXPECT_EQ(read->primaryKey(), book->primaryKey());
    EXPECT_EQ(std::get<std::string>(read->value("link")), "https://example.org/dune");
    EXPECT_EQ(std::get<int64_t>(read->value("pages")), 412);
    EXPECT_EQ(std::get<int64_t>(read->value("copies")), 9'000'000'000);
    EXPECT_EQ(std::get<double>(read->value("rating")), 4.5);
    EXPECT_EQ(std::get<bool>(read->value("lent")), true);
    EXPECT_EQ(std::get<Date>(read->value("added")), added);
    EXPECT_EQ(std::get<Blob>(read->value("cover")), (Blob{0, 1, 2, 255}));
    EXPECT_EQ(std::get<Blob>(books[1]->value("cover")), Blob{});
    EXPECT_EQ(std::get<std::string>(read->value("state")), "new");
}

TEST_F(ObjectStoreTest, SettingAValueChecksNameAndType) {
    auto book = context->insertObject("Book");
    EXPECT_FALSE(book->setValue("author", std::string("x")).ok());
    EXPECT_FALSE(book->setValue("pages", std::string("many")).ok());
    EXPECT_FALSE(book->setValue("pages", int64_t{1} << 40).ok());  // beyond 32 bits
    EXPECT_TRUE(book->setValue("pages", int64_t{100}).ok());
}

TEST_F(ObjectStoreTest, FetchFiltersWithBoundValuesAndSorts) {
    addBook("B", 20);
    addBook("A", 30);
    addBook("C", 10);
    // A title holding SQL quotes; the checks below show it is stored and compared as plain text.
    addBook("x' OR '1'='1", 5);
    context->insertObject("Book");  // no title
    ASSERT_TRUE(context->save().ok());

    FetchRequest byTitle("Book");
    byTitle.predicate = Predicate::equal("title", "A");
    EXPECT_EQ(titles(fetchAll(byTitle)), std::vector<std::string>{"A"});

    // Text that looks like SQL is only ever a value.
    byTitle.predicate = Predicate::equal("title", "A' OR '1'='1");
    // The whole text is compared as one value, so the quoted OR adds no rows and nothing matches.
    EXPECT_TRUE(fetchAll(byTitle).empty());
    byTitle.predicate = Predicate::equal("title", "x' OR '1'='1");
    EXPECT_EQ(fetchAll(byTitle).size(), 1u);

    FetchRequest longest("Book");
    longest.predicate = Predicate::all(
        {Predicate::compare("pages", Predicate::Operator::greaterOrEqual, int64_t{10}),
         Predicate::compare("title", Predicate::Operator::notEqual, AttributeValue("C"))});
    longest.sortDescriptors = {{"pages", false}};
    // pages >= 10 and title not "C": A (30) and B (20) pass, C is excluded by name, the quoted
    // title (5) and the untitled book (0) fall below 10; sorting descending by pages gives A, B.
    EXPECT_EQ(titles(fetchAll(longest)), (std::vector<std::string>{"A", "B"}));

    FetchRequest untitled("Book");
    // An empty AttributeValue matches only the book whose title was never set.
    untitled.predicate = Predicate::equal("title", AttributeValue());
    EXPECT_EQ(fetchAll(untitled).size(), 1u);

    FetchRequest firstTwo("Book");
    firstTwo.predicate =
        Predicate::any({Predicate::equal("title", "C"), Predicate::equal("title", "B")});
    firstTwo.sortDescriptors = {{"title"}};
    firstTwo.fetchLimit = 1;
    // C and B both match, sorted by title as B, C; the limit of one keeps B.
    EXPECT_EQ(titles(fetchAll(firstTwo)), std::vector<std::string>{"B"});

    auto counted = context->count(FetchRequest("Book"));
    ASSERT_TRUE(counted.ok());
    // The count takes no predicate, so the untitled book counts too: A, B, C, the quoted title and
    // it make five.
    EXPECT_EQ(*counted, 5u);
}

TEST_F(ObjectStoreTest, FetchSeesUnsavedChangesOfTheContext) {
    addBook("Saved", 100);
    auto changing = addBook("Changing", 100);
    auto leaving = addBook("Leaving", 100);
    ASSERT_TRUE(context->save().ok());

    addBook("Unsaved", 300);
    ASSERT_TRUE(changing->setValue("pages", int64_t{1}).ok());
    context->deleteObject(leaving);
    EXPECT_TRUE(changing->isUpdated());
    EXPECT_TRUE(leaving->isDeleted());

    FetchRequest big("Book");
    big.predicate = Predicate::compare("pages", Predicate::Operator::greater, int64_t{50});
    big.sortDescriptors = {{"pages", false}};
    // Above 50 pages: Unsaved (300) and Saved (100); Changing now has 1 and Leaving is deleted,
    // both unsaved yet already taken into account.
    EXPECT_EQ(titles(fetchAll(big)), (std::vector<std::string>{"Unsaved", "Saved"}));
    auto counted = context->count(FetchRequest("Book"));
    ASSERT_TRUE(counted.ok());
    // Saved, Changing and Unsaved; the pending deletion of Leaving is left out of the count as
    // well.
    EXPECT_EQ(*counted, 3u);
}

TEST_F(ObjectStoreTest, OneRowIsOneObject) {
    addBook("Dune");
    ASSERT_TRUE(context->save().ok());
    auto first = fetchAll();
    auto second = fetchAll();
    ASSERT_EQ(first.size(), 1u);
    // Two fetches hand out the very same object for a row, so pointer comparison is enough.
    EXPECT_EQ(first[0], second[0]);
}

TEST_F(ObjectStoreTest, RelationshipsKeepBothSidesAndSurviveReopen) {
    auto book = addBook("Dune");
    auto other = addBook("Emma");
    auto shelf = context->insertObject("Shelf");
    ASSERT_TRUE(shelf->setValue("name", std::string("top")).ok());
    ASSERT_TRUE(book->setRelated("shelf", shelf).ok());
    EXPECT_EQ(shelf->related("book"), book);

    // Moving the shelf to another book unlinks the first.
    ASSERT_TRUE(shelf->setRelated("book", other).ok());
    EXPECT_EQ(book->related("shelf"), nullptr);
    EXPECT_EQ(other->related("shelf"), shelf);
    // The shelf relationship's destination is Shelf, so a Book is refused.
    EXPECT_FALSE(book->setRelated("shelf", book).ok());  // wrong entity
    EXPECT_FALSE(book->setRelated("owner", shelf).ok());
    ASSERT_TRUE(context->save().ok());

    open();
    FetchRequest emma("Book");
    emma.predicate = Predicate::equal("title", "Emma");
    auto found = fetchAll(emma);
    ASSERT_EQ(found.size(), 1u);
    auto reread = found[0]->related("shelf");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(std::get<std::string>(reread->value("name")), "top");
    // After reopening, the shelf's inverse points to the same object the fetch returned.
    EXPECT_EQ(reread->related("book"), found[0]);

    // Deleting the book clears the shelf's side.
    context->deleteObject(found[0]);
    // Deleting clears the inverse at once, before any save.
    EXPECT_EQ(reread->related("book"), nullptr);
    ASSERT_TRUE(context->save().ok());
    open();
    auto shelves = fetchAll(FetchRequest("Shelf"));
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(shelves[0]->related("book"), nullptr);
}

TEST_F(ObjectStoreTest, AFailedSaveKeepsEverythingAndCanBeRetried) {
    // A 20 ms wait for a locked file makes the save below fail quickly instead of waiting on the
    // held lock.
    open(libraryModel(), ObjectStoreOptions{20ms});
    addBook("Saved before");
    ASSERT_TRUE(context->save().ok());

    addBook("Waiting");
    sqlite3* other = nullptr;
    sideConnection("BEGIN EXCLUSIVE", &other);  // another writer holds the file
    auto saved = context->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().domain, kObjectStoreErrorDomain);
    EXPECT_EQ(saved.error().code, static_cast<int>(ObjectStoreError::saveFailed));
    // A failed save keeps every pending change, so the retry below writes "Waiting" without it
    // being added again.
    EXPECT_TRUE(context->hasChanges());
    // Ending the side transaction frees the lock before the retry.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_TRUE(context->save().ok());
    open();
    FetchRequest sorted("Book");
    sorted.sortDescriptors = {{"title"}};
    EXPECT_EQ(titles(fetchAll(sorted)), (std::vector<std::string>{"Saved before", "Waiting"}));
}

TEST_F(ObjectStoreTest, RequiredValuesAreCheckedAtSave) {
    auto book = addBook("No pages");
    // Setting the empty value is accepted here; the required check runs only at save, and its
    // message names entity and attribute as Book.pages.
    ASSERT_TRUE(book->setValue("pages", AttributeValue()).ok());
    auto saved = context->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, static_cast<int>(ObjectStoreError::validationFailed));
    EXPECT_NE(saved.error().message.find("Book.pages"), std::string::npos);
}

TEST_F(ObjectStoreTest, FetchFailuresAreErrorsNotEmptyLists) {
    FetchRequest unknown("Book");
    unknown.predicate = Predicate::equal("author", "x");
    // An unknown attribute, a value of the wrong type, an unknown sort key and an unknown entity
    // are each an error, not an empty result.
    EXPECT_FALSE(context->fetch(unknown).ok());
    FetchRequest wrongType("Book");
    wrongType.predicate = Predicate::equal("pages", "ten");
    EXPECT_FALSE(context->fetch(wrongType).ok());
    FetchRequest badSort("Book");
    badSort.sortDescriptors = {{"author"}};
    EXPECT_FALSE(context->fetch(badSort).ok());
    EXPECT_FALSE(context->fetch(FetchRequest("Room")).ok());

    // With the table dropped behind the store, fetch reads the file and reports fetchFailed.
    sideConnection("DROP TABLE \"Book\"");
    auto fetched = context->fetch(FetchRequest("Book"));
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().code, static_cast<int>(ObjectStoreError::fetchFailed));
}

TEST_F(ObjectStoreTest, OpeningChecksTheFileAndAddsNewColumns) {
    addBook("Kept");
    ASSERT_TRUE(context->save().ok());
    auto grown = libraryModel();
    // The grown model adds isbn; opening the existing file adds its column, the saved book stays
    // and the new attribute can be set and saved.
    grown.entities[0].attributes.push_back({"isbn", AttributeType::text});
    open(grown);
    auto books = fetchAll();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_TRUE(books[0]->setValue("isbn", std::string("978")).ok());
    EXPECT_TRUE(context->save().ok());

    // 4096 bytes of text are not a database, so open reports openFailed.
    ASSERT_TRUE(writeAtomically(home.root() / "garbage.sqlite", std::string(4096, 'x')).ok());
    auto garbage = ObjectStore::open(libraryModel(), home.root() / "garbage.sqlite");
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().code, static_cast<int>(ObjectStoreError::openFailed));

    sqlite3* foreign = nullptr;
    ASSERT_EQ(sqlite3_open((home.root() / "foreign.sqlite").c_str(), &foreign), SQLITE_OK);
    // A Book table without the columns the model needs is refused rather than used.
    sqlite3_exec(foreign, "CREATE TABLE \"Book\" (title TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(foreign);
    EXPECT_FALSE(ObjectStore::open(libraryModel(), home.root() / "foreign.sqlite").ok());
}

TEST_F(ObjectStoreTest, ResultsControllerRepublishesOnChange) {
    addBook("First", 1);
    ASSERT_TRUE(context->save().ok());
    FetchRequest request("Book");
    request.sortDescriptors = {{"pages", false}};
    auto controller = FetchedResultsController::make(request, context);
    std::vector<std::vector<std::string>> lists;
    auto subscription = controller->publisher().sink(
        [&](const std::vector<ObjectPtr>& objects) { lists.push_back(titles(objects)); });
    // The first list is published within performFetch, so it is checked without pumping the main
    // loop.
    ASSERT_TRUE(controller->performFetch().ok());
    EXPECT_EQ(lists.back(), std::vector<std::string>{"First"});

    addBook("Second", 2);  // heard once the main loop turns, before any save
    // An insert is published only once the main loop turns; sorted descending by pages, Second (2)
    // comes before First (1).
    ASSERT_TRUE(pumpMainUntil([&] { return lists.back().size() == 2; }));
    EXPECT_EQ(lists.back(), (std::vector<std::string>{"Second", "First"}));

    auto count = lists.size();
    context->insertObject("Shelf");  // another entity: no new list
    // Draining runs every queued task, so a list for the Shelf insert would have arrived by now.
    platform::dispatch::main().drain();
    EXPECT_EQ(lists.size(), count);

    // Sorted descending, the last object has the fewest pages: First (1); raising it to 3 puts it
    // ahead of Second.
    auto first = controller->fetchedObjects().back();
    ASSERT_TRUE(first->setValue("pages", int64_t{3}).ok());
    ASSERT_TRUE(context->save().ok());  // save reports pending changes at once
    // Checked without pumping: the save publishes the pending changes at once.
    EXPECT_EQ(lists.back(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(ObjectStoreTest, PerformAndWaitRunsOnTheContextQueue) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The worker blocks until the main queue runs the block, so the test thread must pump the
        // main loop meanwhile.
        context->performAndWait([&] {
            ranOnMain = platform::dispatch::main().isCurrent();
            addBook("From a worker");
            EXPECT_TRUE(context->save().ok());
        });
        done = true;
    });
    // Without this pumping the block would never run and the worker would never finish.
    ASSERT_TRUE(pumpMainUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(fetchAll().size(), 1u);
}

// Two connections on one file stand for two processes on one home (two productions, or the
// window app and a production): neither may take a key the other has, and a change the
// file refuses for good must not hold up the saves after it.
TEST_F(ObjectStoreTest, ConnectionsSharingAFileNeverCollideAndARefusalBlocksNothing) {
    // A second store on the same file stands for another process.
    auto other = ObjectStore::open(libraryModel(), file());
    ASSERT_TRUE(other.ok()) << other.error();
    auto otherContext = ObjectContext::make(*other, platform::dispatch::mainQueue());
    auto save = [](ObjectContext& into, const std::string& name) {
        auto book = into.insertObject("Book");
        EXPECT_TRUE(book->setValue("title", name).ok());
        return into.save();
    };
    ASSERT_TRUE(save(*context, "First here").ok());
    // Saves alternate between the two stores, so each must choose keys the other has not used.
    auto second = save(*otherContext, "First there");
    EXPECT_TRUE(second.ok()) << second.error();
    auto later = save(*otherContext, "Later there");
    EXPECT_TRUE(later.ok()) << later.error();
    EXPECT_TRUE(save(*context, "Later here").ok());

    // A program that knows nothing of shared keys takes the key of a pending book; the
    // save carrying it is refused and dropped, and the next, unrelated one goes through.
    auto kept = addBook("Kept as saved", 10);
    ASSERT_TRUE(context->save().ok());
    auto doomed = addBook("Doomed");
    ASSERT_TRUE(kept->setValue("pages", int64_t{99}).ok());
    // The side row takes the key given to "Doomed" at insert, with values for the columns that
    // must not be empty.
    sideConnection(
        "INSERT INTO \"Book\" (\"Z_PK\", \"title\", \"pages\", \"lent\", \"state\") "
        "VALUES (" +
        std::to_string(doomed->primaryKey()) + ", 'Taken', 0, 0, 'new')");
    auto refused = context->save();
    ASSERT_FALSE(refused.ok());
    // The clash is reported as changeRefused, and the whole pending set is dropped: "Doomed" and
    // the change of pages from 10 to 99 alike, so nothing is left pending.
    EXPECT_EQ(refused.error().code, static_cast<int>(ObjectStoreError::changeRefused));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(std::get<int64_t>(kept->value("pages")), 10);  // back to what the file holds
    auto unrelated = save(*context, "Unrelated");
    EXPECT_TRUE(unrelated.ok()) << unrelated.error();

    open();
    FetchRequest sorted("Book");
    sorted.sortDescriptors = {{"title"}};
    // "Taken" is the side connection's row; "Doomed" never reached the file, while "Unrelated"
    // did.
    EXPECT_EQ(titles(fetchAll(sorted)),
              (std::vector<std::string>{"First here", "First there", "Kept as saved", "Later here",
                                        "Later there", "Taken", "Unrelated"}));
}

// Processes that start together on a fresh home each set up the store: every one of them
// must open it (none may stop on a table or a column another has just made).
TEST(ObjectStoreProcesses, ProgramsStartingTogetherOnAFreshHomeAllOpenTheStore) {
    // Two rounds, each on a fresh home, so both start from an empty store.
    for (int round = 0; round < 2; ++round) {
        TempHome home;
        std::vector<std::unique_ptr<korvane::test::ProgramRun>> programs;
        // Six programs are started before any is waited on, so they set up the store at the same
        // time.
        for (int i = 0; i < 6; ++i) {
            programs.push_back(std::make_unique<korvane::test::ProgramRun>(
                std::vector<std::string>{"--headless"}));
        }
        for (auto& program : programs) {
            // Each must exit with 0 and print no "Unresolved error"; its messages are shown if
            // not.
            EXPECT_EQ(program->wait(), 0) << program->messages();
            EXPECT_EQ(program->messages().find("Unresolved error"), std::string::npos)
                << program->messages();
        }
    }
}

#ifndef NDEBUG
using ObjectStoreDeathTest = ObjectStoreTest;

TEST_F(ObjectStoreDeathTest, TheMainLoopsContextUsedFromAnotherThreadStopsTheProcess) {
    // These tests are built only without NDEBUG. The threadsafe style runs each death test in a
    // freshly started process, so threads already running here do not disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The main queue's context used from another thread stops the process with a message naming
    // the main loop's thread.
    EXPECT_DEATH(std::thread([&] { (void)context->fetch(FetchRequest("Book")); }).join(),
                 "belongs to the main loop's thread");
    EXPECT_DEATH(std::thread([&] { (void)context->save(); }).join(),
                 "belongs to the main loop's thread");
}

// A context on a queue of its own is used inside its queue's tasks; from the main thread it
// stops the process as the view context does from another thread.
TEST_F(ObjectStoreDeathTest, APrivateQueuesContextUsedOutsideItsQueueStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto store = ObjectStore::open(libraryModel(), file(), {});
    ASSERT_TRUE(store.ok()) << store.error();
    auto queue = platform::dispatch::makeSerialQueue("private-books");
    auto privateContext = ObjectContext::make(*store, queue);
    // Inside performAndWait the block runs on the private queue, where the context may be used.
    privateContext->performAndWait([&] {
        auto book = privateContext->insertObject("Book");
        EXPECT_TRUE(book->setValue("title", std::string("Dune")).ok());
        EXPECT_TRUE(privateContext->save().ok());
    });
    // The main context sees the private context's save, both stores being on the same file.
    EXPECT_EQ(titles(fetchAll()), std::vector<std::string>{"Dune"});
    // Outside its queue, even on the main thread, the private context stops the process, naming
    // its queue.
    EXPECT_DEATH((void)privateContext->fetch(FetchRequest("Book")),
                 "belongs to queue \"private-books\"");
    EXPECT_DEATH((void)privateContext->insertObject("Book"), "belongs to queue");
}
#endif
