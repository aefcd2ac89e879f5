// ctest-label: catalogue
#include "platform/cloud/document_db.h"

#include <gtest/gtest.h>

#include "platform/cloud/document_db_folder_backend.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace platform::cloud;
using korvane::test::pumpMainUntil;
using platform::Result;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order, so home must come before backend: backend's initializer
// calls root(), which reads home. The 1 h interval keeps the backend from polling on its own
// during a test, so changes arrive only through noticeEdits().
class DocumentDatabaseTest : public ::testing::Test {
  protected:
    void write(const std::string& relative, const std::string& json) {
        auto file = root() / relative;
        ASSERT_TRUE(platform::storage::createFolders(file.parent_path()));
        ASSERT_TRUE(platform::storage::writeAtomically(file, json));
    }
    void erase(const std::string& relative) { fs::remove(root() / relative); }
    fs::path root() const { return home.root() / "catalogue"; }
    // Edits land within one file-time tick on fast machines; the backend is told directly.
    void noticeEdits() { backend->checkForChanges(); }

    // Collection paths become folders. This one is cat/tabs/hits, and each .json file in it is one
    // document named by its file stem.
    CollectionReference dances() const {
        return CollectionReference("cat").document("tabs").collection("hits");
    }

    korvane::test::TempHome home;
    std::shared_ptr<FolderDocumentBackend> backend =
        std::make_shared<FolderDocumentBackend>(root(), 1h);
    DocumentDatabase database{backend};
};

// Returns the document ids of a snapshot in the order it delivered them.
std::vector<std::string> idsOf(const QuerySnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& document : snapshot.documents) ids.push_back(document.documentID());
    return ids;
}

// Writes one line per change: type, id, then old and new index. -1 means no position, so an added
// document reads -1->n and a removed one n->-1.
std::vector<std::string> describe(const std::vector<DocumentChange>& changes) {
    std::vector<std::string> lines;
    for (const auto& change : changes) {
        // Any type other than added or modified is printed as removed.
        const char* type = change.type == DocumentChange::Type::added      ? "added"
                           : change.type == DocumentChange::Type::modified ? "modified"
                                                                           : "removed";
        lines.push_back(std::string(type) + " " + change.document.documentID() + " " +
                        std::to_string(change.oldIndex) + "->" + std::to_string(change.newIndex));
    }
    return lines;
}

}  // namespace

TEST(DocumentValues, JsonKeepsIntegersAndDoublesApart) {
    auto fields = fieldsFromJson(R"({"i": 3, "d": 3.0, "t": "x", "n": null, "b": true,
                                     "a": [1, "two"], "m": {"x": 1.5}})");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("i").type(), FieldValue::Type::integer);
    EXPECT_EQ(fields->at("d").type(), FieldValue::Type::number);
    // 3 and 3.0 have the same numeric value but different types, so they are not equal as field
    // values.
    EXPECT_NE(fields->at("i"), fields->at("d"));
    EXPECT_EQ(*fields->at("t").text(), "x");
    EXPECT_TRUE(fields->at("n").isNull());
    EXPECT_EQ(fields->at("a"), FieldValue(FieldValue::Array{1, "two"}));
    EXPECT_EQ(*fields->at("m").map()->at("x").number(), 1.5);
    // Only a JSON object gives fields: a top-level array and truncated text both fail.
    EXPECT_FALSE(fieldsFromJson("[1, 2]"));
    EXPECT_FALSE(fieldsFromJson("{\"broken\": "));
}

TEST(DocumentValues, QueryOrderRanksKindsThenValues) {
    // Kinds are ordered null, then booleans, then numbers, then strings. Within numbers, integers
    // and doubles compare by value, so 2 and 2.0 tie here although == tells them apart.
    EXPECT_LT(compareFieldValues(FieldValue(), FieldValue(false)), 0);
    EXPECT_LT(compareFieldValues(FieldValue(true), FieldValue(0)), 0);
    EXPECT_LT(compareFieldValues(FieldValue(1), FieldValue(1.5)), 0);
    EXPECT_EQ(compareFieldValues(FieldValue(2), FieldValue(2.0)), 0);
    EXPECT_LT(compareFieldValues(FieldValue(99), FieldValue("1")), 0);
    EXPECT_GT(compareFieldValues(FieldValue("b"), FieldValue("a")), 0);
}

TEST_F(DocumentDatabaseTest, DocumentListenerFollowsCreationEditsAndDeletion) {
    std::vector<Result<DocumentSnapshot>> received;
    auto registration = database.addSnapshotListener(
        CollectionReference("cat").document("tabs"),
        [&](const Result<DocumentSnapshot>& snapshot) { received.push_back(snapshot); });

    // The first snapshot comes even before the file exists, with exists false and the id taken
    // from the reference.
    ASSERT_TRUE(pumpMainUntil([&] { return received.size() == 1; }));
    ASSERT_TRUE(received[0]);
    EXPECT_FALSE(received[0]->exists);
    EXPECT_EQ(received[0]->documentID(), "tabs");

    write("cat/tabs.json", R"({"tabs": []})");
    noticeEdits();
    ASSERT_TRUE(pumpMainUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1]->exists);
    EXPECT_TRUE(received[1]->data.contains("tabs"));

    // A change elsewhere in the tree does not republish an unchanged document.
    write("cat/other.json", R"({"x": 1})");
    noticeEdits();
    write("cat/tabs.json", R"({"tabs": [1]})");
    noticeEdits();
    ASSERT_TRUE(pumpMainUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2]->data.at("tabs"), FieldValue(FieldValue::Array{1}));

    erase("cat/tabs.json");
    noticeEdits();
    ASSERT_TRUE(pumpMainUntil([&] { return received.size() == 4; }));
    EXPECT_FALSE(received[3]->exists);
    // Running the loop for 20 ms more shows that the deletion is published only once.
    platform::dispatch::main().runFor(20ms);
    EXPECT_EQ(received.size(), 4u);
}

TEST_F(DocumentDatabaseTest, OrderedQueryDeliversOrderAndChanges) {
    write("cat/tabs/hits/b.json", R"({"order": 2, "title": "B"})");
    write("cat/tabs/hits/a.json", R"({"order": 1, "title": "A"})");
    write("cat/tabs/hits/c.json", R"({"order": 2, "title": "C"})");
    // A document without the order field is left out of a query ordered by it.
    write("cat/tabs/hits/unordered.json", R"({"title": "no order field"})");
    std::vector<QuerySnapshot> received;
    auto registration =
        database.addSnapshotListener(Query(dances()).orderBy("order"), [&](const auto& snapshot) {
            ASSERT_TRUE(snapshot) << snapshot.error();
            received.push_back(*snapshot);
        });
    ASSERT_TRUE(pumpMainUntil([&] { return received.size() == 1; }));
    // b and c tie at order 2 and come out with b before c.
    EXPECT_EQ(idsOf(received[0]), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(describe(received[0].documentChanges),
              (std::vector<std::string>{"added a -1->0", "added b -1->1", "added c -1->2"}));

    struct Step {
        const char* what;
        std::function<void()> edit;
        std::vector<std::string> order;
        std::vector<std::string> changes;
    };
    // Each step is one edit, followed by the full order and the changes it must produce. Index
    // shifts count as changes: moving c to the front reports a and b as modified though their data
    // did not change. d at 1.5 lands between a (1) and b (2), because integers and doubles compare
    // by value.
    const std::vector<Step> steps{
        {"edit in place",
         [&] { write("cat/tabs/hits/b.json", R"({"order": 2, "title": "B2"})"); },
         {"a", "b", "c"},
         {"modified b 1->1"}},
        {"move to the front",
         [&] { write("cat/tabs/hits/c.json", R"({"order": 0, "title": "C"})"); },
         {"c", "a", "b"},
         {"modified c 2->0", "modified a 0->1", "modified b 1->2"}},
        {"add",
         [&] { write("cat/tabs/hits/d.json", R"({"order": 1.5})"); },
         {"c", "a", "d", "b"},
         {"added d -1->2", "modified b 2->3"}},
        {"remove",
         [&] { erase("cat/tabs/hits/a.json"); },
         {"c", "d", "b"},
         {"removed a 1->-1", "modified d 2->1", "modified b 3->2"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        size_t before = received.size();
        step.edit();
        noticeEdits();
        // Each edit must yield exactly one snapshot that carries all of its changes.
        ASSERT_TRUE(pumpMainUntil([&] { return received.size() == before + 1; }));
        EXPECT_EQ(idsOf(received.back()), step.order);
        EXPECT_EQ(describe(received.back().documentChanges), step.changes);
    }
}

TEST_F(DocumentDatabaseTest, UnreadableFilesAreLeftOutAndUnsafePathsRefused) {
    write("cat/tabs/hits/good.json", R"({"order": 1})");
    // Truncated JSON and a top-level array are skipped, not reported as errors.
    write("cat/tabs/hits/broken.json", R"({"order": )");
    write("cat/tabs/hits/list.json", R"([1, 2])");
    std::optional<Result<QuerySnapshot>> dancesSnapshot;
    auto dancesRegistration = database.addSnapshotListener(
        Query(dances()), [&](const auto& snapshot) { dancesSnapshot = snapshot; });
    std::optional<Result<QuerySnapshot>> unsafeSnapshot;
    // A ".." document id is refused, and the error message names the offending segment in quotes.
    auto unsafeRegistration = database.addSnapshotListener(
        Query(CollectionReference("cat").document("..").collection("x")),
        [&](const auto& snapshot) { unsafeSnapshot = snapshot; });
    ASSERT_TRUE(pumpMainUntil([&] { return dancesSnapshot && unsafeSnapshot; }));
    ASSERT_TRUE(*dancesSnapshot);
    EXPECT_EQ(idsOf(**dancesSnapshot), std::vector<std::string>{"good"});
    ASSERT_FALSE(*unsafeSnapshot);
    EXPECT_NE(unsafeSnapshot->error().message.find("\"..\""), std::string::npos);
}

TEST_F(DocumentDatabaseTest, RemovedListenerGetsNothingMore) {
    int calls = 0;
    auto registration =
        database.addSnapshotListener(Query(dances()), [&](const auto&) { ++calls; });
    ASSERT_TRUE(pumpMainUntil([&] { return calls == 1; }));
    EXPECT_EQ(database.activeListenerCount(), 1u);
    // remove() takes effect at once: the count drops without pumping the main loop.
    registration.remove();
    EXPECT_EQ(database.activeListenerCount(), 0u);
    write("cat/tabs/hits/a.json", R"({"order": 1})");
    noticeEdits();
    // Running the main loop for 30 ms gives any late delivery a chance to show up.
    platform::dispatch::main().runFor(30ms);
    EXPECT_EQ(calls, 1);
}

TEST_F(DocumentDatabaseTest, PollingNoticesEditsByItself) {
    // Uses a 10 ms interval and no noticeEdits() call, so the backend has to find the new file by
    // polling.
    auto polling = std::make_shared<FolderDocumentBackend>(root(), 10ms);
    DocumentDatabase live(polling);
    std::vector<size_t> sizes;
    auto registration =
        live.addSnapshotListener(Query(dances()), [&](const Result<QuerySnapshot>& snapshot) {
            sizes.push_back(snapshot->documents.size());
        });
    ASSERT_TRUE(pumpMainUntil([&] { return sizes.size() == 1; }));
    write("cat/tabs/hits/a.json", R"({"order": 1})");
    ASSERT_TRUE(pumpMainUntil([&] { return sizes.size() == 2; }));
    // Sizes 0 then 1: one snapshot from before the file was written, one from after.
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 1}));
}
