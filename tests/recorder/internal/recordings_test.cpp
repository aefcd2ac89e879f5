// ctest-label: recorder
// Recordings and sequences: folder layout, file names, ids, and refusal of names that would
// put a folder anywhere but inside the recordings root.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "recorder/ScanRequests/Tasks/upload_task.h"

#include "recorder/Core/names.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using test::RecorderTest;

// Each test gets RecorderTest's fresh temporary home, whose Documents folder was handed to
// qv7::setUp, so every path below is checked against documents().
class RecordingsTest : public RecorderTest {};

TEST_F(RecordingsTest, HeadFlagLayoutAndFileNames) {
    // Without the head flag a recording holds exactly one sequence, of the body type, and
    // headSequence() gives null.
    auto bodyOnly = QV7ScanRecording::make(false);
    ASSERT_EQ(bodyOnly->sequences().size(), 1u);
    EXPECT_EQ(bodyOnly->sequences()[0]->type(), ScanSequenceType::body());
    EXPECT_EQ(bodyOnly->headSequence(), nullptr);

    auto recording = QV7ScanRecording::make(true);
    EXPECT_TRUE(isRecordingID(recording->id()));
    // The id must equal its own upper-cased copy: the lambda upper-cases a copy one character at a
    // time, so any lowercase letter in the id makes the two differ.
    EXPECT_EQ(recording->id(), [&] {
        std::string upper = recording->id();
        for (auto& c : upper) c = static_cast<char>(std::toupper(c));
        return upper;
    }());
    EXPECT_EQ(recording->status(), ScanRecordingStatus::inited);
    EXPECT_FALSE(recording->scanID());
    // A recording's folder is Documents/QV7_Scans/<id> and its archive
    // Documents/QV7_Archives/<id>.zip; the archive folder already exists after make, before any
    // archive is written.
    EXPECT_EQ(recording->baseURL(), documents() / "QV7_Scans" / recording->id());
    EXPECT_EQ(recording->archiveURL(), documents() / "QV7_Archives" / (recording->id() + ".zip"));
    EXPECT_TRUE(fs::is_directory(documents() / "QV7_Archives"));
    // sequnces() is expected to give the same two sequences in the same order as the accessors:
    // body first, head second.
    ASSERT_EQ(recording->sequnces().size(), 2u);
    EXPECT_EQ(recording->sequnces()[0], recording->bodySequence());
    EXPECT_EQ(recording->sequnces()[1], recording->headSequence());

    auto head = recording->sequences()[1];
    const fs::path folder = recording->baseURL() / "head";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(head->baseURL(), folder);
    // Each file of a sequence has a fixed name inside the sequence folder; the loop below checks
    // every pair, so a new file needs an entry here.
    const std::pair<fs::path, const char*> files[] = {
        {head->rgb(), "rgb.mp4"},
        {head->depth(), "depth.zip"},
        {head->firstFrame(), "first.jpg"},
        {head->height(), "userData.json"},
        {head->accelerometer(), "accelerometer.json"},
        {head->gyroscope(), "gyroscope.json"},
        {head->thermal(), "thermal.json"},
        {head->timestamps(), "timestamps.txt"},
        {head->calibrationInfo(), "camera_parameters.json"},
        {head->versionInfo(), "version.json"},
    };
    for (const auto& [path, name] : files) EXPECT_EQ(path, folder / name);
}

TEST_F(RecordingsTest, TypesAndTheirFolders) {
    // An empty list of types still succeeds, but leaves no folder on disk and no body sequence.
    auto empty = QV7ScanRecording::make(std::vector<ScanSequenceType>{});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE((*empty)->sequences().empty());
    EXPECT_FALSE(fs::exists((*empty)->baseURL()));
    EXPECT_EQ((*empty)->bodySequence(), nullptr);

    // Four types for four sequences: two custom names become folder names as given, and body
    // appears twice to show two sequences sharing one folder.
    auto recording = QV7ScanRecording::make({ScanSequenceType::custom("left arm"),
                                             ScanSequenceType::custom("head"),
                                             ScanSequenceType::body(), ScanSequenceType::body()});
    ASSERT_TRUE(recording.ok());
    const auto& sequences = (*recording)->sequences();
    EXPECT_EQ(sequences[0]->baseURL().filename(), "left arm");
    EXPECT_EQ(sequences[1]->baseURL().filename(), "head");
    // Two sequences of one type share a folder; bodySequence is the first.
    EXPECT_EQ(sequences[2]->rgb(), sequences[3]->rgb());
    EXPECT_EQ((*recording)->bodySequence(), sequences[2]);
    // A custom "head" is not the head sequence until it is read back from its raw value.
    EXPECT_EQ((*recording)->headSequence(), nullptr);
    EXPECT_EQ(ScanSequenceType::fromRawValue(sequences[1]->type().rawValue()),
              ScanSequenceType::head());
    // An empty raw value is not refused here: it reads back as a custom type with an empty name,
    // which the refusal test below shows is not a usable name.
    EXPECT_EQ(ScanSequenceType::fromRawValue(""), ScanSequenceType::custom(""));
}

TEST_F(RecordingsTest, MakingTheSameRecordingAgainLeavesItsFilesAlone) {
    // A fixed id lets the test make the same recording twice.
    const std::string id = makeRecordingID();
    auto first =
        QV7ScanRecording::make(id, {ScanSequenceType::body()}, ScanRecordingStatus::recorded);
    ASSERT_TRUE(first.ok());
    // This file is the marker: if the second make emptied or recreated the folder, reading it back
    // would no longer give "1.0\n".
    test::writeFile((*first)->sequences()[0]->timestamps(), "1.0\n");
    auto second =
        QV7ScanRecording::make(id, {ScanSequenceType::body()}, ScanRecordingStatus::recorded);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ((*second)->baseURL(), (*first)->baseURL());
    EXPECT_EQ(test::readFile((*second)->sequences()[0]->timestamps()), "1.0\n");
}

// The id of a process that has ended.
pid_t goneProcess() {
    // The child exits at once and the parent reaps it with waitpid, so the returned id names no
    // running process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(RecordingsTest, OpeningARecordingRemovesTheStagedFilesOfEndedRecorders) {
    const std::string id = makeRecordingID();
    auto first = QV7ScanRecording::make(id, {ScanSequenceType::body(), ScanSequenceType::head()},
                                        ScanRecordingStatus::inited);
    ASSERT_TRUE(first.ok());
    const fs::path body = (*first)->sequences()[0]->baseURL();
    const fs::path head = (*first)->sequences()[1]->baseURL();
    // Staged files are named ".rgb.mp4.staged-<pid>-<n>"; for a gone process with id 4321 this
    // gives ".rgb.mp4.staged-4321-77", while the live one carries this test's own pid.
    const std::string dead = ".rgb.mp4.staged-" + std::to_string(goneProcess()) + "-77";
    const std::string live = ".rgb.mp4.staged-" + std::to_string(::getpid()) + "-78";
    // Both sequence folders get the same three files, so the cleanup is checked in each folder and
    // not only in the first.
    for (const auto& folder : {body, head}) {
        test::writeFile(folder / dead, "half a movie");
        test::writeFile(folder / live, "a movie being written");
        test::writeFile(folder / "timestamps.txt", "1.0\n");
    }
    auto again = QV7ScanRecording::make(id, {ScanSequenceType::body(), ScanSequenceType::head()},
                                        ScanRecordingStatus::recorded);
    ASSERT_TRUE(again.ok());
    for (const auto& folder : {body, head}) {
        EXPECT_FALSE(fs::exists(folder / dead));
        EXPECT_TRUE(fs::exists(folder / live)) << "its writer still runs";
        EXPECT_EQ(test::readFile(folder / "timestamps.txt"), "1.0\n");
    }
}

TEST_F(RecordingsTest, TheUploadArchiveNeverCarriesAStagedFile) {
    auto recording = QV7ScanRecording::make(false);
    const fs::path body = recording->sequences()[0]->baseURL();
    test::writeFile(body / "timestamps.txt", "1.0\n");
    test::writeFile(body / "rgb.mp4", "movie");
    test::writeFile(body / (".rgb.mp4.staged-" + std::to_string(::getpid()) + "-9"), "half");
    fs::create_directories(body / ("extract-" + std::to_string(::getpid()) + "-1"));
    test::writeFile(body / ("extract-" + std::to_string(::getpid()) + "-1") / "x", "unpacked");
    // Besides the two real files, the body folder now holds a staged movie and an
    // "extract-<pid>-1" folder with a file inside; neither may reach the archive.
    ASSERT_TRUE(UploadTask::makeArchive(recording->baseURL(), recording->archiveURL()));
    int status = 0;
    // Python lists the zip's entry names sorted; print adds the trailing newline the expected text
    // ends with, and names are relative to the recording folder, so they start with "body/".
    const std::string names = test::run(
        "python3 -c \"import sys, zipfile; "
        "print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
            test::quoted(recording->archiveURL()),
        &status);
    ASSERT_EQ(status, 0) << names;
    EXPECT_EQ(names, "['body/', 'body/rgb.mp4', 'body/timestamps.txt']\n");
}

// Sets an environment variable for the life of the object (none: unset), then restores it.
class ScopedVariable {
  public:
    // The old value is copied before set() runs, since setenv may change the text getenv pointed
    // to; when unset, old_ stays empty and the destructor unsets the variable again.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(RecordingsTest, WithoutAHostFolderRecordingsGoToTheLibrarysOwnDataFolder) {
    // A default RecorderHost carries no documents folder, so recordings must fall back to a data
    // folder of the library's own.
    qv7::setUp(RecorderHost{});
    const fs::path root = home_.root();
    // The app's home is set too: it is not the library's.
    ScopedVariable app("KORVANE_HOME", (root / "korvane").string());
    struct Case {
        std::optional<std::string> dataHome;
        fs::path expected;
    };
    // An absolute XDG_DATA_HOME is used with "qv7recorder" appended; unset or relative, the folder
    // falls back to $HOME/.local/share/qv7recorder.
    const Case cases[] = {
        {(root / "data").string(), root / "data" / "qv7recorder"},
        {std::nullopt, root / "user" / ".local" / "share" / "qv7recorder"},
        {"relative/data", root / "user" / ".local" / "share" / "qv7recorder"},  // not absolute
    };
    // Declared after the cases and destroyed in reverse order, so HOME is restored before
    // KORVANE_HOME.
    ScopedVariable home("HOME", (root / "user").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        // Scoped to one pass of the loop: each case sets or unsets XDG_DATA_HOME and restores it
        // before the next.
        ScopedVariable data("XDG_DATA_HOME", c.dataHome);
        auto recording = QV7ScanRecording::make(false);
        EXPECT_EQ(recording->baseURL(), c.expected / "QV7_Scans" / recording->id());
        EXPECT_TRUE(fs::is_directory(recording->sequences()[0]->baseURL()));
    }
    EXPECT_FALSE(fs::exists(root / "korvane"));
}

TEST_F(RecordingsTest, UnsafeNamesAndIdsAreRefusedAndCreateNothing) {
    // The length of 3 keeps the embedded NUL; building it from the literal alone would stop at the
    // NUL and give just "a".
    const std::string nul("a\0b", 3);
    for (const auto& name : {std::string(""), std::string("."), std::string(".."),
                             std::string("../../escape"), std::string("a/b"), nul}) {
        auto made = QV7ScanRecording::make({ScanSequenceType::custom(name)});
        EXPECT_FALSE(made.ok()) << name;
        EXPECT_FALSE(ScanSequenceType::custom(name).isUsableName()) << name;
    }
    // Among the refused ids, one is a character short of the accepted form below and one has a
    // slash in place of a dash.
    for (const auto& id : {std::string(""), std::string(".."), std::string("../Documents"),
                           std::string("8F14E45F-CEEA-4672-A7B1-93F1D8E4C2B"),
                           std::string("8F14E45F/CEEA-4672-A7B1-93F1D8E4C2B0")}) {
        EXPECT_FALSE(QV7ScanRecording::make(id, {}, ScanRecordingStatus::inited).ok()) << id;
    }
    // No refused name or id may leave anything behind, not even the scans root.
    EXPECT_FALSE(fs::exists(documents() / "QV7_Scans"));
    // The accepted id is lowercase, so make does not demand the upper case that generated ids
    // have.
    EXPECT_TRUE(QV7ScanRecording::make("8f14e45f-ceea-4672-a7b1-93f1d8e4c2b0", {},
                                       ScanRecordingStatus::inited)
                    .ok());
}

// A plain TEST with no fixture: raw values need no temporary home.
TEST(RecordingStatusTest, RawValuesRoundTrip) {
    for (auto status : {ScanRecordingStatus::inited, ScanRecordingStatus::recorded,
                        ScanRecordingStatus::connected, ScanRecordingStatus::uploaded,
                        ScanRecordingStatus::serverInformed, ScanRecordingStatus::launched}) {
        EXPECT_EQ(scanRecordingStatusFromRawValue(rawValue(status)), status);
    }
    EXPECT_EQ(std::string(rawValue(ScanRecordingStatus::serverInformed)), "serverInformed");
    // Matching is case-sensitive: "Inited" differs from the raw value of inited only in its first
    // letter and still gives no status.
    EXPECT_FALSE(scanRecordingStatusFromRawValue("Inited"));
}

}  // namespace
}  // namespace qv7
