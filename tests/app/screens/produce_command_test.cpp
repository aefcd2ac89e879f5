// ctest-label: video
#include "app/screens/produce_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/core/settings.h"
#include "app/screens/terminal_progress.h"
#include "platform/media/photo_library.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "tests/support/avatar_records.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/korvane_process.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/startup_home.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::ScopedEnvironment;
using korvane::test::StartupHome;

namespace {

// Where the test's document database keeps the catalogue: the tabs document sits here, and each
// dance record sits under kCatalogue + "/popular/" + id, below the single "popular" tab.
const std::string kCatalogue = "animations/versions/_v1_0_0/location/world/tabs";
const std::string kMedia = "animations/_v1_0_0/";

// A catalogue of its own: "groove" (the fixture's two-second dance, 61 frames) first, and
// "still", a dance whose bones the avatar does not have.
class ProduceCommandTest : public ::testing::Test {
  protected:
    // The tabs document comes first, then "groove" with order 1 and "still" with order 2; the
    // tests expect a run without --dance to produce groove, and the unknown-dance message to list
    // them as "groove, still".
    void SetUp() override {
        database.write(kCatalogue, R"({"tabs": [{"key": "popular", "title": "Popular"}]})");
        addDance("groove", 1, "Groove", korvane::test::SceneFixtureFiles::danceOptions(),
                 "mixamorig:");
        addDance("still", 2, "Still", korvane::test::SceneFixtureFiles::danceOptions(), "other:");
    }

    // Builds one dance in both stores. It writes the record to the database, copies the preview
    // and cover from catalogue fixtures, writes a 3.0 second sound, and writes a zip holding
    // "<id>.fbx" encrypted with AES-256. Only the bone-name prefix tells the two dances apart.
    void addDance(const std::string& id, int order, const std::string& title,
                  korvane::test::FbxSkeletonOptions dance, const std::string& prefix) {
        database.write(kCatalogue + "/popular/" + id,
                       R"({"order": )" + std::to_string(order) + R"(, "title": ")" + title +
                           R"(", "version": 1, "previewUrl": "gs://korvane/)" + kMedia +
                           "preview/" + id + R"(.mp4", "backgroundUrl": "gs://korvane/)" + kMedia +
                           "cover/" + id + R"(.png"})");
        korvane::test::copyStorageObject(storageRoot, kMedia + "preview/" + id + ".mp4",
                                         "catalogue/preview.mp4");
        korvane::test::copyStorageObject(storageRoot, kMedia + "cover/" + id + ".png",
                                         "catalogue/background.png");
        // The sound is 3.0 seconds long, and expectDanceVideo checks the produced movie for that
        // same duration, within 0.05 s.
        const auto sound = storageRoot / (kMedia + "sound/" + id + ".mp4");
        ASSERT_TRUE(platform::storage::createFolders(sound.parent_path()));
        ASSERT_TRUE(korvane::test::makeSoundFile(sound, 3.0));
        // The options are taken by value, so setting the prefix here leaves danceOptions() as it
        // was for the next dance.
        dance.prefix = prefix;
        const auto archive = storageRoot / (kMedia + "animation_password_zip/" + id + ".zip");
        ASSERT_TRUE(platform::storage::createFolders(archive.parent_path()));
        // The archive password is read from the app's settings under
        // "/catalogue/animationArchivePassword", not written here as a constant, so the archive
        // follows whatever that setting holds.
        const auto password = Settings::shared().textOr("/catalogue/animationArchivePassword", "");
        ASSERT_TRUE(korvane::test::writeZipFixture(
            archive,
            {{id + ".fbx", korvane::test::fbxSkeleton(korvane::test::fixtureHumanoid(), dance)}},
            korvane::test::ZipEncryption::aes256, password));
    }

    // Runs the command in process with the fixture's two streams: the tests find the saved path in
    // result and the progress and errors in messages.
    int produce(const std::vector<std::string>& arguments) {
        return runProduceCommand(arguments, result, messages, false);
    }
    std::vector<fs::path> library() const {
        return platform::media::PhotoLibrary::standard().videos();
    }
    // The app's videos folder; a run without --output saves there under the dance's title.
    fs::path videos() const { return platform::storage::AppFolders::current().videos; }

    // Members are built in declaration order. home comes first, so storageRoot and the database
    // folder can be derived from home.root(). The database and storage scopes follow the paths
    // they are given.
    StartupHome home;
    ScopedEnvironment locale{"LC_ALL", "C"};
    fs::path storageRoot = home.root() / "storage";
    korvane::test::ScopedDocumentDatabase database{home.root() / "catalogue"};
    korvane::test::ScopedBlobStorage storage{storageRoot.string()};
    std::ostringstream result;
    std::ostringstream messages;
};

// Checks a produced movie: an H.264 video stream at 720x1280 and 30/1 frames a second, an AAC
// audio stream, and a duration of 3.0 ± 0.05 s. A failed ASSERT here returns only from this
// helper, so the calling test carries on.
void expectDanceVideo(const fs::path& file) {
    auto probe = korvane::test::probeMovie(file);
    auto video = korvane::test::probeStream(probe, "video");
    auto audio = korvane::test::probeStream(probe, "audio");
    ASSERT_FALSE(video.is_null()) << file;
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), 720);
    EXPECT_EQ(video.value("height", 0), 1280);
    EXPECT_EQ(video.value("r_frame_rate", ""), "30/1");
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_NEAR(korvane::test::probeNumber(probe["format"], "duration"), 3.0, 0.05);
}

}  // namespace

TEST_F(ProduceCommandTest, ProducesTheFirstDanceWithThePresetAvatarIntoThePhotoLibrary) {
    ASSERT_EQ(produce({}), 0) << messages.str();
    const auto saved = library();
    ASSERT_EQ(saved.size(), 1u);
    // The file is named after the title "Groove", not the id "groove".
    EXPECT_EQ(saved.front(), videos() / "Groove.mp4");
    // The path is the one line of the result; the progress went to the messages.
    EXPECT_EQ(result.str(), saved.front().string() + "\n");
    // Looks for "100%" on a line of its own, which means the progress reached its end.
    EXPECT_NE(messages.str().find("\n100%\n"), std::string::npos) << messages.str();
    expectDanceVideo(saved.front());
}

TEST_F(ProduceCommandTest, ProducesTheNamedDanceIntoTheOutputFile) {
    const fs::path output = home.root() / "out" / "dance.mp4";
    ASSERT_EQ(
        produce({"--dance", "groove", "--avatar", "dorel_qubo_lie", "--output", output.string()}),
        0)
        << messages.str();
    EXPECT_EQ(result.str(), output.string() + "\n");
    expectDanceVideo(output);
    // Nothing but the video is left in its folder, and the library got nothing.
    auto listed = platform::storage::listFolder(output.parent_path());
    ASSERT_TRUE(listed.ok());
    // The output folder holds only the video, so no staged or temporary file was left beside it.
    EXPECT_EQ(*listed, std::vector<fs::path>{output});
    EXPECT_TRUE(library().empty());
}

// Two `korvane produce` started together in one home (one store, one records folder) each
// end with their own whole video.
TEST_F(ProduceCommandTest, TwoProductionsAtOnceInOneHomeEachSaveAWholeVideo) {
    // The programs take this test's catalogue for the one they ship: a resources folder
    // whose catalogue and storage are the test's, the rest the real one.
    const fs::path resources = home.root() / "resources";
    ASSERT_TRUE(platform::storage::createFolders(resources));
    auto shipped =
        platform::storage::listFolder(platform::storage::AppFolders::current().resources);
    ASSERT_TRUE(shipped.ok());
    // Mirrors every shipped resource entry with a symlink. "catalogue" points at the test's
    // database and "storage" at storageRoot, while every other entry points at the real one.
    for (const auto& entry : *shipped) {
        const auto name = entry.filename();
        const fs::path target = name == "catalogue" ? database.root()
                                : name == "storage" ? storageRoot
                                                    : entry;
        fs::create_symlink(target, resources / name);
    }
    // Set before either process is built, so both inherit the mirrored resources folder.
    ScopedEnvironment shippedResources{"KORVANE_RESOURCES", resources.string()};

    const fs::path first = home.root() / "out" / "first.mp4";
    const fs::path second = home.root() / "out" / "second.mp4";
    // Both processes start before either is waited on, so they run at the same time against the
    // same home.
    korvane::test::KorvaneProcess one({"produce", "--dance", "groove", "--output", first});
    korvane::test::KorvaneProcess two({"produce", "--dance", "groove", "--output", second});
    ASSERT_EQ(one.wait(), 0) << one.errorText();
    ASSERT_EQ(two.wait(), 0) << two.errorText();
    EXPECT_EQ(one.outputText(), first.string() + "\n");
    EXPECT_EQ(two.outputText(), second.string() + "\n");
    expectDanceVideo(first);
    expectDanceVideo(second);
    // Nothing either left half-written in the records folder.
    auto records =
        platform::storage::listFolder(platform::storage::AppFolders::current().caches / "records");
    ASSERT_TRUE(records.ok());
    // A record name that still holds StagedFile::kNameMarker would be a staged file that was never
    // moved into place.
    for (const auto& entry : *records)
        EXPECT_EQ(entry.filename().string().find(platform::storage::StagedFile::kNameMarker),
                  std::string::npos)
            << entry;
}

// One failing run. name is the suffix of the generated test name, status is the expected exit
// status (1 for failed productions, 2 for bad options in the cases below), and message is a
// substring searched for in messages.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class ProduceCommandFailure : public ProduceCommandTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProduceCommandFailure, EndsWithAMessageAndNoVideo) {
    // A user avatar whose model file cannot be read.
    korvane::test::addAvatarRecord({"broken", std::string("finished")});
    const fs::path folder =
        platform::storage::AppFolders::current().documents / "avatars" / "broken";
    ASSERT_TRUE(platform::storage::createFolders(folder));
    ASSERT_TRUE(platform::storage::writeAtomically(folder / "model_T.fbx",
                                                   std::string_view("not a model")));

    const fs::path output = home.root() / "out" / "dance.mp4";
    auto arguments = GetParam().arguments;
    // --output is appended last, so in MissingValue "--dance" is followed by "--output"; the
    // expected message shows that the next option is not taken as the value.
    arguments.insert(arguments.end(), {"--output", output.string()});
    EXPECT_EQ(produce(arguments), GetParam().status);
    EXPECT_NE(messages.str().find(GetParam().message), std::string::npos) << messages.str();
    EXPECT_EQ(result.str(), "");
    // The "out" folder must not exist afterwards: a failed run creates neither the file nor its
    // folder.
    EXPECT_FALSE(fs::exists(output.parent_path())) << "a partial file was left";
    EXPECT_TRUE(library().empty());
}

// The name generator gives instances such as Cases/ProduceCommandFailure.UnknownDance.
// UnknownAvatar is matched only up to the first listed avatar id, so any ids after it do not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProduceCommandFailure,
    ::testing::Values(
        FailureCase{"UnknownDance",
                    {"--dance", "nope"},
                    1,
                    "Unknown dance \"nope\" (the catalogue has: groove, still)."},
        FailureCase{"UnknownAvatar",
                    {"--avatar", "nobody"},
                    1,
                    "Unknown avatar \"nobody\" (available: dorel_qubo_lie"},
        FailureCase{"UnreadableModel",
                    {"--avatar", "broken"},
                    1,
                    "Cannot read the model of avatar \"broken\""},
        FailureCase{"FailedProduction", {"--dance", "still"}, 1, "The video production failed: "},
        FailureCase{"UnknownOption", {"--speed", "fast"}, 2, "unknown option \"--speed\""},
        FailureCase{"MissingValue", {"--dance"}, 2, "--dance needs a value"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Needs no fixture. A relative "out/v.mp4" is joined to the current folder, options that are left
// out stay empty, and an empty --output is rejected.
TEST(ProduceOptions, ReadsEachOptionAndMakesTheOutputAbsolute) {
    auto options = parseProduceOptions({"--avatar", "a", "--output", "out/v.mp4", "--dance", "d"});
    ASSERT_TRUE(options.ok());
    EXPECT_EQ(options->danceId, "d");
    EXPECT_EQ(options->avatarId, "a");
    EXPECT_EQ(options->output, fs::current_path() / "out/v.mp4");
    auto none = parseProduceOptions({});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->danceId || none->avatarId || none->output);
    EXPECT_FALSE(parseProduceOptions({"--output", ""}).ok());
}

TEST(TerminalProgress, DrawsABarOnATerminalAndPlainLinesElsewhere) {
    std::ostringstream plain;
    TerminalProgress lines(plain, false);
    for (double value : {0.0, 0.004, 0.5, 0.505, 0.9, 0.99, 1.2}) lines.show(value);
    lines.end();
    EXPECT_EQ(plain.str(), "0%\n50%\n90%\n99%\n100%\n");

    std::ostringstream terminal;
    TerminalProgress bar(terminal, true);
    bar.show(0.5);
    bar.show(0.5);
    bar.show(1.0);
    bar.end();
    EXPECT_EQ(terminal.str(),
              "\r[###############...............]  50%\r[##############################] 100%\n");
}
