// ctest-label: recorder
// The recording index: its state changes, the file it writes, corrupt files and entries, and
// deletions that never reach outside the recordings root.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "recorder/ScanStorage/qv7_scan_storage.h"
#include "recorder_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class IndexTest : public test::RecorderTest {
  protected:
    // The index file inside the cache folder under the test's documents folder.
    fs::path cacheFile() const { return documents() / "QV7Cache" / "cache.json"; }
    json cacheJson() const { return json::parse(test::readFile(cacheFile())); }
    // Lists the copies set aside after a bad read, matched by their name prefix.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(documents() / "QV7Cache")) {
            if (entry.path().filename().string().starts_with("cache.json.corrupt-"))
                found.push_back(entry.path());
        }
        return found;
    }
    // A fixed clock passed to the storage, so the aside file's name ends in a known count of
    // seconds.
    static std::chrono::system_clock::time_point fixedTime() {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    }
};

// The constructor creates the cache folder but not the file. A status update for an unknown id
// changes nothing, so nothing is written.
TEST_F(IndexTest, StartsEmptyAndWritesNothingUntilTheFirstChange) {
    QV7ScanStorage index;
    EXPECT_TRUE(index.currentModels().empty());
    EXPECT_TRUE(fs::is_directory(documents() / "QV7Cache"));
    EXPECT_FALSE(fs::exists(cacheFile()));
    index.updateStatus("8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B0", ScanRecordingStatus::recorded);
    EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(IndexTest, StateChangesAreWrittenAndReadBack) {
    std::string first, second;
    {
        QV7ScanStorage index;
        first = index.createRecording(false)->id();
        auto made = index.createRecording(std::vector<ScanSequenceType>{
            ScanSequenceType::head(), ScanSequenceType::custom("arm")});
        ASSERT_TRUE(made.ok());
        second = (*made)->id();

        json file = cacheJson();
        ASSERT_EQ(file.size(), 2u);
        // The plain create call records a single "body" type with status "inited".
        EXPECT_EQ(file[0],
                  (json{{"recordingID", first}, {"types", {"body"}}, {"status", "inited"}}));
        EXPECT_EQ(file[1]["types"], (json{"head", "arm"}));

        index.updateStatus(first, ScanRecordingStatus::recorded);
        index.setEtag(first, "etag-1");
        // Setting the etag leaves the status as it was; setting a scan id moves the status to
        // "connected".
        EXPECT_EQ(cacheJson()[0]["status"], "recorded");  // the etag leaves the status alone
        index.setScanID(first, "scan-7");
        EXPECT_EQ(cacheJson()[0]["status"], "connected");
        EXPECT_EQ(cacheJson()[0]["etag"], "etag-1");
        index.updateStatus(second, ScanRecordingStatus::recorded);
    }
    QV7ScanStorage reread;
    auto found = reread.modelForScanID("scan-7");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.recordingID, first);
    // The second part of the pair is the entry's position in the index.
    EXPECT_EQ(found->second, 0u);
    EXPECT_EQ(found->first.etag, "etag-1");
    EXPECT_FALSE(reread.modelForScanID("scan-8"));
    EXPECT_EQ(reread.modelForRecordingID(second)->second, 1u);

    auto toUpload = reread.recordings(ScanRecordingStatus::recorded);
    ASSERT_EQ(toUpload.size(), 1u);
    EXPECT_EQ(toUpload[0].first->id(), second);
    // The recording has no scan id yet, so the pair's second part is empty.
    EXPECT_FALSE(toUpload[0].second);
    EXPECT_EQ(toUpload[0].first->sequnces().size(), 2u);
    EXPECT_EQ(reread.recordings(ScanRecordingStatus::connected)[0].second, "scan-7");
}

// Only the file and its lock remain after a change; the names are sorted because directory order
// is unspecified.
TEST_F(IndexTest, WritesThroughATemporaryFileAndClearKeepsEntriesInMemory) {
    QV7ScanStorage index;
    const std::string id = index.createRecording(false)->id();
    // Only cache.json and its lock are left in the folder: the temporary file was renamed
    // into place.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(documents() / "QV7Cache"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cache.json", "cache.json.lock"}));

    // clear removes the file but keeps the entries in memory, so the next change writes the whole
    // list again.
    index.clear();
    EXPECT_FALSE(fs::exists(cacheFile()));
    index.updateStatus(id, ScanRecordingStatus::launched);
    ASSERT_EQ(cacheJson().size(), 1u);
    EXPECT_EQ(cacheJson()[0]["status"], "launched");
}

// Each change rereads the file and merges before writing, so neither index overwrites the other's
// entries.
TEST_F(IndexTest, TwoIndexesOnOneFolderKeepEachOthersEntriesAndChanges) {
    // Both read the folder before either wrote: each change starts from the file.
    QV7ScanStorage first, second;
    const std::string a = first.createRecording(false)->id();
    const std::string b = second.createRecording(true)->id();
    second.updateStatus(b, ScanRecordingStatus::recorded);
    first.updateStatus(a, ScanRecordingStatus::recorded);
    json file = cacheJson();
    ASSERT_EQ(file.size(), 2u) << file;
    EXPECT_EQ(file[0]["recordingID"], a);
    EXPECT_EQ(file[1]["recordingID"], b);
    EXPECT_EQ(file[0]["status"], "recorded");
    EXPECT_EQ(file[1]["status"], "recorded");
    // Lookups see the other's entries too.
    EXPECT_EQ(first.recordings(ScanRecordingStatus::recorded).size(), 2u);
    second.setScanID(a, "scan-a");
    EXPECT_EQ(first.modelForScanID("scan-a")->first.recordingID, a);
    // A deletion by one is not undone by the other's next change.
    first.deleteRecording(b);
    second.setEtag(a, "etag-a");
    file = cacheJson();
    ASSERT_EQ(file.size(), 1u) << file;
    EXPECT_EQ(file[0]["etag"], "etag-a");
    EXPECT_EQ(file[0]["scanID"], "scan-a");
}

// The unreadable file is renamed aside with the clock's seconds as its suffix, keeping its exact
// bytes. The next write creates a fresh index and leaves the aside copy untouched.
TEST_F(IndexTest, AnUndecodableFileIsKeptAsideBeforeANewIndexIsWritten) {
    fs::create_directories(documents() / "QV7Cache");
    test::writeFile(cacheFile(), "{not json");
    QV7ScanStorage index(fixedTime);
    EXPECT_TRUE(index.currentModels().empty());
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename(), "cache.json.corrupt-1700000000");
    EXPECT_EQ(test::readFile(aside[0]), "{not json");
    index.createRecording(false);
    EXPECT_EQ(cacheJson().size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), "{not json");
}

// Each bad entry is dropped on read, while valid entries still load. Dropped entries are only lost
// on the next write, which first copies the original file aside.
TEST_F(IndexTest, OneBadEntryDoesNotEraseTheOthers) {
    const std::string good = "8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B0";
    const json file = json::array({
        {{"recordingID", good}, {"types", {"body"}}, {"status", "uploaded"}, {"etag", "e"}},
        {{"recordingID", "11111111-2222-3333-4444-555555555555"},
         {"types", {"body"}},
         {"status", "paused"}},                                                    // unknown status
        {{"recordingID", "../../.."}, {"types", {"body"}}, {"status", "inited"}},  // not a UUID
        {{"recordingID", "21111111-2222-3333-4444-555555555555"},
         {"types", {".."}},
         {"status", "inited"}},                       // unsafe name
        {{"types", {"body"}}, {"status", "inited"}},  // no id
    });
    fs::create_directories(documents() / "QV7Cache");
    test::writeFile(cacheFile(), file.dump());
    QV7ScanStorage index(fixedTime);
    ASSERT_EQ(index.currentModels().size(), 1u);
    EXPECT_EQ(index.currentModels()[0].etag, "e");
    EXPECT_TRUE(asideFiles().empty());  // nothing is lost until the index is written again

    index.updateStatus(good, ScanRecordingStatus::serverInformed);
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(json::parse(test::readFile(aside[0])), file);
    EXPECT_EQ(cacheJson().size(), 1u);
    EXPECT_EQ(cacheJson()[0]["status"], "serverInformed");
}

// A duplicated id tests two rules: the etag update changes only the first match, at position 1,
// while deletion removes both matches and the recording's folder. The archives root stays in
// place.
TEST_F(IndexTest, DeleteRemovesTheRecordingFolderAndEveryEntryWithItsId) {
    QV7ScanStorage index;
    auto kept = index.createRecording(false);
    auto deleted = index.createRecording(true);
    test::writeFile(deleted->bodySequence()->rgb(), "movie");
    // An edited file may hold an id twice: updates change the first, delete removes both.
    json file = cacheJson();
    file.push_back(file[1]);
    test::writeFile(cacheFile(), file.dump());
    QV7ScanStorage reread;
    reread.setEtag(deleted->id(), "x");
    EXPECT_TRUE(cacheJson()[1].contains("etag"));
    EXPECT_FALSE(cacheJson()[2].contains("etag"));

    reread.deleteRecording(deleted->id());
    EXPECT_FALSE(fs::exists(deleted->baseURL()));
    EXPECT_TRUE(fs::exists(kept->baseURL()));
    EXPECT_TRUE(fs::exists(documents() / "QV7_Archives"));
    ASSERT_EQ(cacheJson().size(), 1u);
    EXPECT_EQ(cacheJson()[0]["recordingID"], kept->id());
}

// Entries with ".." as id or "../../.." as a type name are dropped on read. Deleting by those ids
// must therefore remove nothing outside the root.
TEST_F(IndexTest, UnsafeIdsAndNamesNeverDeleteOutsideTheRoot) {
    // A file beside the recordings that a crafted id or name would reach.
    const fs::path victim = documents() / "precious.txt";
    test::writeFile(victim, "keep me");
    const json file = json::array({
        {{"recordingID", ".."}, {"types", {"body"}}, {"status", "inited"}},
        {{"recordingID", "31111111-2222-3333-4444-555555555555"},
         {"types", {"../../.."}},
         {"status", "inited"}},
    });
    fs::create_directories(documents() / "QV7Cache");
    test::writeFile(cacheFile(), file.dump());
    QV7ScanStorage index;
    index.deleteRecording("..");
    index.deleteRecording("31111111-2222-3333-4444-555555555555");
    EXPECT_EQ(test::readFile(victim), "keep me");
    // Names that are ".." or empty are refused at creation, and no entry is added.
    EXPECT_FALSE(index.createRecording({ScanSequenceType::custom("..")}).ok());
    EXPECT_FALSE(index.createRecording({ScanSequenceType::custom("")}).ok());
    EXPECT_TRUE(index.currentModels().empty());
    EXPECT_EQ(test::readFile(victim), "keep me");
}

}  // namespace
}  // namespace qv7
