// ctest-label: video
#include "app/cli/produce_command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "app/cli/terminal_progress.h"
#include "app/core/settings.h"
#include "app/dance/video_generation_model.h"
#include "app/qubo/user_scan.h"
#include "platform/media/photo_library.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/file_lock.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"
#include "platform/storage/stale_files.h"
#include "tests/support/avatar_records.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/production_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/progress_wait.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/startup_home.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::test::ScopedEnvironment;
using korvane::test::StartupHome;

namespace {

// Document path of the catalogue's tab list; each dance is written as a child document at this
// path plus "/popular/<id>", under the one tab that SetUp declares.
const std::string kCatalogue = "animations/versions/_v1_0_0/location/world/tabs";
const std::string kMedia = "animations/_v1_0_0/";

// A catalogue of its own: "groove" (the fixture's two-second dance, 61 frames) first, and
// "still", a dance whose bones the avatar does not have.
class ProduceCommandTest : public ::testing::Test {
  protected:
    // The order values (1 for groove, 2 for still) make groove the first dance, which the tests
    // that pass no --dance rely on; still gets the "other:" bone prefix so its production fails
    // (the FailedProduction case).
    void SetUp() override {
        database.write(kCatalogue, R"({"tabs": [{"key": "popular", "title": "Popular"}]})");
        addDance("groove", 1, "Groove", korvane::test::SceneFixtureFiles::danceOptions(),
                 "mixamorig:");
        addDance("still", 2, "Still", korvane::test::SceneFixtureFiles::danceOptions(), "other:");
    }

    // Writes everything one dance needs: its catalogue record, preview, cover, sound and encrypted
    // model archive. Calling it again with an id already added overwrites each of these, which
    // later tests use to swap a dance's sound or model. brokenModel replaces the generated FBX
    // text; soundSeconds defaults to 3.0, the duration expectDanceVideo checks.
    void addDance(const std::string& id, int order, const std::string& title,
                  korvane::test::FbxSkeletonOptions dance, const std::string& prefix,
                  std::optional<std::string> brokenModel = std::nullopt,
                  double soundSeconds = 3.0) {
        // The JSON is built by plain concatenation, so id and title must hold no character that
        // needs escaping in a JSON string.
        database.write(kCatalogue + "/popular/" + id,
                       R"({"order": )" + std::to_string(order) + R"(, "title": ")" + title +
                           R"(", "version": 1, "previewUrl": "gs://korvane/)" + kMedia +
                           "preview/" + id + R"(.mp4", "backgroundUrl": "gs://korvane/)" + kMedia +
                           "cover/" + id + R"(.png"})");
        // Preview and cover are copies of the same fixture files for every dance; only their
        // storage paths differ by id.
        korvane::test::copyStorageObject(storageRoot, kMedia + "preview/" + id + ".mp4",
                                         "catalogue/preview.mp4");
        korvane::test::copyStorageObject(storageRoot, kMedia + "cover/" + id + ".png",
                                         "catalogue/background.png");
        // The sound lives at kMedia + "sound/<id>.mp4"; later tests remove or damage this exact
        // path.
        const auto sound = storageRoot / (kMedia + "sound/" + id + ".mp4");
        ASSERT_TRUE(platform::storage::createFolders(sound.parent_path()));
        ASSERT_TRUE(korvane::test::makeSoundFile(sound, soundSeconds));
        // The prefix goes on every bone name of the generated skeleton; per the class comment,
        // "other:" yields bones the avatar lacks.
        dance.prefix = prefix;
        // Archive path "animation_password_zip/<id>.zip"; the process test that makes the download
        // fail removes exactly this object.
        const auto archive = storageRoot / (kMedia + "animation_password_zip/" + id + ".zip");
        ASSERT_TRUE(platform::storage::createFolders(archive.parent_path()));
        // The zip password is whatever the settings hold under this key, or the empty text when
        // the key is absent; the archive is AES-256 encrypted with it.
        const auto password = Settings::shared().textOr("/catalogue/animationArchivePassword", "");
        // The archive holds a single entry named "<id>.fbx", either the broken text or a skeleton
        // of the fixture humanoid animated with the given options.
        ASSERT_TRUE(korvane::test::writeZipFixture(
            archive,
            {{id + ".fbx",
              brokenModel ? *brokenModel
                          : korvane::test::fbxSkeleton(korvane::test::fixtureHumanoid(), dance)}},
            korvane::test::ZipEncryption::aes256, password));
    }

    // Runs the command inside this process and returns its exit status; the path of the saved
    // video goes to result, while progress and errors go to messages.
    int produce(const std::vector<std::string>& arguments) {
        return runProduceCommand(arguments, result, messages, false);
    }
    // Videos the standard photo library holds; without --output the command is expected to save
    // there, with --output never.
    std::vector<fs::path> library() const {
        return platform::media::PhotoLibrary::standard().videos();
    }
    // Folder where the library's videos are kept, so a saved "Groove.mp4" is expected at videos()
    // / "Groove.mp4".
    fs::path videos() const { return platform::storage::AppFolders::current().videos; }
    // Records folder in the caches; the tests look there for scene.mp4 and video.mp4 to tell
    // whether rendering took place or was left behind.
    fs::path records() const { return platform::storage::AppFolders::current().caches / "records"; }

    // Members are built in declaration order, so home must come first: storageRoot, database and
    // storage all read home.root().
    StartupHome home;
    // Holds the C locale for the test's duration and restores the previous value afterwards.
    ScopedEnvironment locale{"LC_ALL", "C"};
    fs::path storageRoot = home.root() / "storage";
    // Database and blob storage rooted inside the test home; being members, they are destroyed in
    // reverse order, before home.
    korvane::test::ScopedDocumentDatabase database{home.root() / "catalogue"};
    korvane::test::ScopedBlobStorage storage{storageRoot.string()};
    // result stands for standard output and messages for standard error of the in-process run;
    // tests reset both with str("") between runs.
    std::ostringstream result;
    std::ostringstream messages;
};

// Checks the shape of a finished dance video: H.264 at 720×1280 and 30 fps plus an AAC track. Its
// format duration of about 3.0 s follows the default three-second sound, although the 61-frame
// picture at 30 fps lasts only about 2.03 s.
void expectDanceVideo(const fs::path& file) {
    auto probe = korvane::test::probeMovie(file);
    auto video = korvane::test::probeStream(probe, "video");
    auto audio = korvane::test::probeStream(probe, "audio");
    // ASSERT in a void helper returns from it early, so the fields of a missing stream are never
    // read; the file name is streamed to say which video failed.
    ASSERT_FALSE(video.is_null()) << file;
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), 720);
    EXPECT_EQ(video.value("height", 0), 1280);
    EXPECT_EQ(video.value("r_frame_rate", ""), "30/1");
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    // A tolerance of 0.05 s allows for encoder padding of the audio.
    EXPECT_NEAR(korvane::test::probeNumber(probe["format"], "duration"), 3.0, 0.05);
}

}  // namespace

// With no options the first dance by order and the preset avatar are used, and the video is saved
// into the photo library under the dance title.
TEST_F(ProduceCommandTest, ProducesTheFirstDanceWithThePresetAvatarIntoThePhotoLibrary) {
    ASSERT_EQ(produce({}), 0) << messages.str();
    const auto saved = library();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front(), videos() / "Groove.mp4");
    // The path is the one line of the result; the progress went to the messages.
    EXPECT_EQ(result.str(), saved.front().string() + "\n");
    // The non-terminal progress writes one percentage per line, so a finished run's messages hold
    // the line "100%".
    EXPECT_NE(messages.str().find("\n100%\n"), std::string::npos) << messages.str();
    expectDanceVideo(saved.front());
}

// With --dance, --avatar and --output the video goes only to the named file; the output folder did
// not exist beforehand, so the command creates it.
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
    EXPECT_EQ(*listed, std::vector<fs::path>{output});
    // Saving to --output leaves the photo library untouched.
    EXPECT_TRUE(library().empty());
}

// A dance whose sound ends a little before its picture (1.5 s of sound for the 2 s dance)
// makes a video of every frame with the whole sound; its last half second is silent.
TEST_F(ProduceCommandTest, ASoundShorterThanTheDanceMakesAWholeVideo) {
    // Replaces groove's three-second sound with one of 1.5 s; the catalogue record and model stay
    // as SetUp made them.
    addDance("groove", 1, "Groove", korvane::test::SceneFixtureFiles::danceOptions(),
             "mixamorig:", std::nullopt, 1.5);
    const fs::path output = home.root() / "out" / "dance.mp4";
    ASSERT_EQ(produce({"--output", output.string()}), 0) << messages.str();
    EXPECT_EQ(result.str(), output.string() + "\n");
    // The extra argument to probeMovie is used where nb_read_frames is read, the decoded frame
    // count.
    auto probe = korvane::test::probeMovie(output, true);
    // 61 frames is the whole two-second dance at 30 fps (2 × 30 + 1), so no picture was dropped to
    // match the shorter sound.
    EXPECT_EQ(
        korvane::test::probeNumber(korvane::test::probeStream(probe, "video"), "nb_read_frames"),
        61);
    // The audio stream keeps its 1.5 s: the sound is not stretched, and the silent tail does not
    // count toward the audio stream's duration.
    EXPECT_NEAR(korvane::test::probeNumber(korvane::test::probeStream(probe, "audio"), "duration"),
                1.5, 0.05);
}

// Two `korvane produce` started together in one home (one store, one records folder) each
// end with their own whole video.
TEST_F(ProduceCommandTest, TwoProductionsAtOnceInOneHomeEachSaveAWholeVideo) {
    // The programs take this test's catalogue for the one they ship: a resources folder
    // whose catalogue and storage are the test's, the rest the real one.
    const fs::path resources = home.root() / "resources";
    // The child programs read KORVANE_RESOURCES, so a folder built here stands in for the shipped
    // resources.
    ASSERT_TRUE(platform::storage::createFolders(resources));
    auto shipped =
        platform::storage::listFolder(platform::storage::AppFolders::current().resources);
    ASSERT_TRUE(shipped.ok());
    // Each shipped entry is linked by name; "catalogue" and "storage" are redirected to this
    // test's database and storage, every other entry to the real one.
    for (const auto& entry : *shipped) {
        const auto name = entry.filename();
        const fs::path target = name == "catalogue" ? database.root()
                                : name == "storage" ? storageRoot
                                                    : entry;
        // std::filesystem::create_symlink throws on failure, which ends the test with an exception
        // instead of an assertion message.
        fs::create_symlink(target, resources / name);
    }
    // Set before the programs start so both inherit it; restored when the test ends.
    ScopedEnvironment shippedResources{"KORVANE_RESOURCES", resources.string()};

    const fs::path first = home.root() / "out" / "first.mp4";
    const fs::path second = home.root() / "out" / "second.mp4";
    // Both runs are created before either is waited on, so the two productions overlap in one
    // home.
    korvane::test::ProgramRun one({"produce", "--dance", "groove", "--output", first});
    korvane::test::ProgramRun two({"produce", "--dance", "groove", "--output", second});
    // Each run's messages are shown on failure, since the two processes write to their own
    // standard error.
    ASSERT_EQ(one.wait(), 0) << one.messages();
    ASSERT_EQ(two.wait(), 0) << two.messages();
    EXPECT_EQ(one.output(), first.string() + "\n");
    EXPECT_EQ(two.output(), second.string() + "\n");
    expectDanceVideo(first);
    expectDanceVideo(second);
    // Nothing either left half-written in the records folder.
    auto records =
        platform::storage::listFolder(platform::storage::AppFolders::current().caches / "records");
    ASSERT_TRUE(records.ok());
    // A name containing the staging marker is a half-written file; none may remain after both runs
    // succeed.
    for (const auto& entry : *records)
        EXPECT_EQ(entry.filename().string().find(platform::storage::StagedFile::kNameMarker),
                  std::string::npos)
            << entry;
}

// One failing invocation: name becomes the test's suffix, arguments go before the --output the
// test adds, status is the expected exit code, message a substring expected in the messages.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
};

// gtest calls this to print a parameter in failure output; printing the name only avoids a byte
// dump of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

// Each instantiated case gets the full catalogue fixture of ProduceCommandTest plus its
// FailureCase as the parameter.
class ProduceCommandFailure : public ProduceCommandTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// The broken avatar is made for every case although only UnreadableModel names it, so each case
// runs against the same home.
TEST_P(ProduceCommandFailure, EndsWithAMessageAndNoVideo) {
    // A user avatar whose model file cannot be read.
    korvane::test::addAvatarRecord({"broken", std::string("finished")});
    const fs::path folder =
        platform::storage::AppFolders::current().documents / "avatars" / "broken";
    ASSERT_TRUE(platform::storage::createFolders(folder));
    // Stored where the avatar's folder is expected, under the documents folder, as model_T.fbx.
    ASSERT_TRUE(platform::storage::writeAtomically(folder / "model_T.fbx",
                                                   std::string_view("not a model")));

    const fs::path output = home.root() / "out" / "dance.mp4";
    auto arguments = GetParam().arguments;
    // --output is appended after the case's words; in MissingValue "--dance" is thus followed by
    // "--output", and the expected message shows an option word is not taken as a value.
    arguments.insert(arguments.end(), {"--output", output.string()});
    // Status 1 marks a failure of the work itself; status 2 marks a command line that cannot be
    // read.
    EXPECT_EQ(produce(arguments), GetParam().status);
    EXPECT_NE(messages.str().find(GetParam().message), std::string::npos) << messages.str();
    EXPECT_EQ(result.str(), "");
    // Not even the output's parent folder may exist: a failing run creates nothing on the output
    // side.
    EXPECT_FALSE(fs::exists(output.parent_path())) << "a partial file was left";
    EXPECT_TRUE(library().empty());
}

// Messages are matched as substrings; the unknown-dance one lists the catalogue's ids in order,
// and the unknown-avatar one is cut after the first available id since more may follow.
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

// Options may come in any order, and a relative --output is resolved against the current directory
// at parse time.
TEST(ProduceOptions, ReadsEachOptionAndMakesTheOutputAbsolute) {
    auto options = parseProduceOptions({"--avatar", "a", "--output", "out/v.mp4", "--dance", "d"});
    ASSERT_TRUE(options.ok());
    EXPECT_EQ(options->danceId, "d");
    EXPECT_EQ(options->avatarId, "a");
    EXPECT_EQ(options->output, fs::current_path() / "out/v.mp4");
    auto none = parseProduceOptions({});
    ASSERT_TRUE(none.ok());
    // With no arguments all three optional fields stay empty, leaving the choice of dance, avatar
    // and destination to the command.
    EXPECT_FALSE(none->danceId || none->avatarId || none->output);
    // An empty --output value is refused by the parser rather than resolved to the current
    // directory.
    EXPECT_FALSE(parseProduceOptions({"--output", ""}).ok());
}

// checkProducedVideo(movie, recording) accepts a movie only if it plays to the end, has both
// picture and sound, and has exactly as many frames as the recording it was made from.
TEST(ProducedVideoCheck, AcceptsOnlyAWholeVideoWithTheRecordingsFrameCount) {
    korvane::test::TempHome home;
    auto movie = [&](const std::string& name, korvane::test::TestMovieSpec spec) {
        const fs::path file = home.root() / name;
        EXPECT_TRUE(korvane::test::writeTestMovie(file, spec).ok()) << name;
        return file;
    };
    // The candidate movie: 45 frames of 64×96 with a 1.5-second tone; the recording has the same
    // frames but no audio, as a scene recording has.
    const korvane::test::TestMovieSpec video{
        .frames = 45, .width = 64, .height = 96, .toneSeconds = 1.5};
    const fs::path recording =
        movie("scene.mp4", {.frames = 45, .width = 64, .height = 96, .audioTrack = false});
    // A 44-frame recording makes the 45-frame movie a stranger's, giving "45 frames where 44 were
    // recorded."
    const fs::path shorterRecording =
        movie("short_scene.mp4", {.frames = 44, .width = 64, .height = 96, .audioTrack = false});
    const fs::path whole = movie("whole.mp4", video);
    const fs::path cut = movie("cut.mp4", video);
    // cutShort damages this copy so it can no longer be played through.
    ASSERT_TRUE(korvane::test::cutShort(cut, 0.6).ok());
    const fs::path silent =
        movie("silent.mp4", {.frames = 45, .width = 64, .height = 96, .audioTrack = false});
    struct Case {
        const char* name;
        fs::path movie;
        fs::path recording;
        // Substring expected in the error message; a null pointer marks a case that must be
        // accepted.
        const char* failure;  // null: accepted
    };
    const Case cases[] = {
        {"whole", whole, recording, nullptr},
        {"cut short", cut, recording, "The video cannot be played: "},
        {"without sound", silent, recording, "The video lacks its picture or its sound."},
        {"another recording's", whole, shorterRecording,
         "The video is not this production's: it has 45 frames where 44 were recorded."},
        {"no recording", whole, home.root() / "none.mp4", "where none were recorded"},
    };
    for (const auto& c : cases) {
        auto checked = checkProducedVideo(c.movie, c.recording);
        if (!c.failure) {
            // gtest evaluates streamed text only when the check fails, so error() is read only on
            // a failed result.
            EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error().describe();
            continue;
        }
        // ASSERT inside the loop ends the whole test, because reading error() on a successful
        // result must not happen.
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_NE(checked.error().message.find(c.failure), std::string::npos)
            << c.name << ": " << checked.error().message;
    }
}

// The plain mode prints a line only when the whole percentage changes: 0.004 and 0.505 again give
// 0% and 50%, and 1.2 is held to 100%, so one "100%" line appears across show and end. The
// terminal mode redraws a 30-character bar after a carriage return: 0.5 gives 15 '#' and 15 '.',
// the percentage is right-aligned in four columns, a repeated value draws nothing, and end()
// writes the closing newline.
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

namespace {

// The id of a process that has ended.
pid_t endedProcessId() {
    // The child exits at once; waiting on it reaps it, so the returned id belongs to a process
    // that has ended.
    pid_t child = ::fork();
    // _exit skips the atexit handlers and stream flushing the forked copy of the test process
    // would otherwise run.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Entries of the folder that a process staged under a private name.
std::vector<std::string> stagedIn(const fs::path& folder) {
    // Keeps the names stagingOwner recognises as staged by some process; a folder that cannot be
    // listed yields an empty list through valueOr.
    std::vector<std::string> staged;
    for (const auto& entry : platform::storage::listFolder(folder).valueOr({})) {
        if (platform::storage::stagingOwner(entry.filename().string()))
            staged.push_back(entry.filename().string());
    }
    return staged;
}

}  // namespace

// Outputs that the command must refuse: a link, a fifo, a path through a regular file, and places
// under /proc where no folder or file can be made.
TEST_F(ProduceCommandTest, AnOutputThatCannotBeMadeOrMustNotBeReplacedFailsBeforeRendering) {
    const fs::path out = home.root() / "out";
    ASSERT_TRUE(platform::storage::createFolders(out));
    ASSERT_TRUE(platform::storage::writeAtomically(out / "kept.txt", std::string_view("kept")));
    // link.mp4 points at kept.txt; replacing it would follow or drop the link, and the test checks
    // afterwards that neither happened.
    ASSERT_EQ(::symlink((out / "kept.txt").c_str(), (out / "link.mp4").c_str()), 0);
    // A fifo named like a video; opening it for writing could block, and the expected message
    // shows the command refuses it first.
    ASSERT_EQ(::mkfifo((out / "pipe.mp4").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path output;
        const char* message;
    };
    // The /proc cases also hold when the tests run as root, whose permissions would not stop the
    // attempt.
    const Case cases[] = {
        {"a link", out / "link.mp4", "link.mp4 is a link, and korvane never replaces one."},
        {"a device or pipe", out / "pipe.mp4", "pipe.mp4 exists and is not a regular file."},
        {"a folder that is a file", out / "kept.txt" / "dance.mp4", "kept.txt is not a folder."},
        // Folders where nobody makes files, although root's permissions let it look possible.
        {"a folder that cannot be made", "/proc/korvane-videos/dance.mp4",
         "Cannot save the video: "},
        {"a folder that takes no file", "/proc/dance.mp4", "Cannot save the video: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both streams are cleared so each case's checks see only its own run.
        result.str("");
        messages.str("");
        EXPECT_EQ(produce({"--output", c.output.string()}), 1);
        EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
        EXPECT_EQ(result.str(), "");
        // Found before anything was rendered.
        EXPECT_FALSE(fs::exists(records() / "scene.mp4"));
    }
    // Afterwards the link, the file it points to and the fifo must all be as they were, and no
    // staged copy is left in out.
    EXPECT_TRUE(fs::is_symlink(out / "link.mp4"));
    EXPECT_EQ(platform::storage::readText(out / "kept.txt").valueOr(""), "kept");
    EXPECT_EQ(fs::status(out / "pipe.mp4").type(), fs::file_type::fifo);
    EXPECT_TRUE(stagedIn(out).empty());
}

// At start the command removes files and folders that dead processes staged and keeps those whose
// owner is alive or whose names are not its own.
TEST_F(ProduceCommandTest, StartingRemovesWhatKilledRunsLeftAndKeepsWhatLiveOnesStage) {
    const fs::path out = home.root() / "out";
    const fs::path unzipped = platform::storage::AppFolders::current().caches / "unzipped";
    // One id of a process known to have ended, and the parent of this test process, which is alive
    // during the test.
    const std::string ended = std::to_string(endedProcessId());
    const std::string living = std::to_string(::getppid());
    for (const auto& folder : {out, records(), videos(), unzipped})
        ASSERT_TRUE(platform::storage::createFolders(folder));
    // Each name embeds the owner's process id in the pattern used in its folder; the last entry is
    // a folder, an unpacked archive.
    const std::vector<fs::path> stale = {
        out / (".dance.mp4.saving-" + ended),
        records() / (".scene.mp4.partial-" + ended + "-17"),
        records() / (".video.mp4.partial-" + ended + "-18"),
        videos() / (".saving-" + ended + "-Groove.mp4"),
        unzipped / ("extract-" + ended + "-aB3dE9"),
    };
    // A model download a killed run left half-written.
    const fs::path download = downloadedAvatarsFolder() / ("avatar-3.fbx.download-" + ended + "-5");
    ASSERT_TRUE(platform::storage::createFolders(download.parent_path()));
    ASSERT_TRUE(platform::storage::writeAtomically(download, std::string_view("part")));
    const fs::path liveDownload =
        downloadedAvatarsFolder() / ("avatar-4.fbx.download-" + living + "-6");
    ASSERT_TRUE(platform::storage::writeAtomically(liveDownload, std::string_view("part")));
    const fs::path live = records() / (".video.mp4.partial-" + living + "-19");
    // In the user's own folder only the staged copies of the output are ours.
    const fs::path strangers = out / (".notes.txt.tmp-" + ended + "-1");
    for (const auto& file : stale)
        ASSERT_TRUE(platform::storage::createFolders(file.parent_path()));
    // The last stale entry is created as a folder, which is why the loop below writes files into
    // all but the last.
    ASSERT_TRUE(platform::storage::createFolders(stale.back()));
    for (size_t i = 0; i + 1 < stale.size(); ++i)
        ASSERT_TRUE(platform::storage::writeAtomically(stale[i], std::string_view("part")));
    ASSERT_TRUE(platform::storage::writeAtomically(live, std::string_view("part")));
    ASSERT_TRUE(platform::storage::writeAtomically(strangers, std::string_view("theirs")));

    // The run fails on the unknown dance, proving the cleanup happens at start, before any option
    // is acted on.
    EXPECT_EQ(produce({"--dance", "nope", "--output", (out / "dance.mp4").string()}), 1);
    for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(download));
    EXPECT_TRUE(fs::exists(liveDownload));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(strangers));
}

// A model archive holding junk makes the first run fail; the catalogue then gets a readable
// archive under the same version 1, and the second run must not reuse the cached bad copy.
TEST_F(ProduceCommandTest, ADamagedCachedAnimationIsFetchedAgainOnceTheCatalogueIsMended) {
    addDance("groove", 1, "Groove", korvane::test::SceneFixtureFiles::danceOptions(),
             "mixamorig:", "not a model at all");
    const fs::path output = home.root() / "out" / "dance.mp4";
    ASSERT_EQ(produce({"--output", output.string()}), 1);
    EXPECT_NE(messages.str().find("The video production failed: "), std::string::npos)
        << messages.str();

    // The same version of the dance, its archive mended.
    addDance("groove", 1, "Groove", korvane::test::SceneFixtureFiles::danceOptions(), "mixamorig:");
    // Messages are cleared so a failure shows only the second run's output.
    messages.str("");
    ASSERT_EQ(produce({"--output", output.string()}), 0) << messages.str();
    expectDanceVideo(output);
}

// A cached dance that is a link to a file outside the caches (which is no dance): the
// production fails, the link goes and its target stays; the next production fetches the dance
// afresh and succeeds.
TEST_F(ProduceCommandTest, ACachedLinkLeadingOutOfTheCachesGoesAndTheDanceIsFetchedAgain) {
    // A first successful run fills the caches; the cached groove FBX is then located by name and
    // extension.
    const fs::path output = home.root() / "out" / "dance.mp4";
    ASSERT_EQ(produce({"--output", output.string()}), 0) << messages.str();
    fs::path cached;
    // The search walks the whole caches folder, and the last matching entry wins.
    for (const auto& entry :
         fs::recursive_directory_iterator(platform::storage::AppFolders::current().caches)) {
        const auto name = entry.path().filename().string();
        if (name.find("groove") != std::string::npos && entry.path().extension() == ".fbx")
            cached = entry.path();
    }
    ASSERT_FALSE(cached.empty()) << "the dance is not cached";
    const fs::path outside = home.root() / "elsewhere" / "notes.fbx";
    ASSERT_TRUE(platform::storage::createFolders(outside.parent_path()));
    ASSERT_TRUE(platform::storage::writeAtomically(outside, std::string_view("not a model")));
    // The cached file is swapped for a link to a non-model file outside the caches.
    ASSERT_TRUE(platform::storage::removeItem(cached));
    fs::create_symlink(outside, cached);

    messages.str("");
    EXPECT_EQ(produce({"--output", output.string()}), 1);
    // symlink_status looks at the link itself, so the check fails if the link remains, even while
    // its target exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cached))) << "the link stays";
    // The link's target keeps its content: the command removes the link, not what it points to.
    EXPECT_EQ(platform::storage::readText(outside).valueOr(""), "not a model");

    messages.str("");
    // The third run fetches the dance again and succeeds.
    ASSERT_EQ(produce({"--output", output.string()}), 0) << messages.str();
    expectDanceVideo(output);
}

// When neither Mesa cache variable is set, useShaderCacheFolder points both at the given folder;
// when the user set MESA_SHADER_CACHE_DIR, both are left alone, so MESA_GLSL_CACHE_DIR stays
// unset.
TEST(ShaderCache, MesaKeepsItsCacheInTheFolderGivenUnlessTheUserChoseOne) {
    ScopedEnvironment shader("MESA_SHADER_CACHE_DIR", "");
    // Each ScopedEnvironment restores its variable at the end; the unsetenv calls then start the
    // test with both variables absent rather than empty.
    ScopedEnvironment glsl("MESA_GLSL_CACHE_DIR", "");
    ::unsetenv("MESA_SHADER_CACHE_DIR");
    ::unsetenv("MESA_GLSL_CACHE_DIR");
    platform::scene::useShaderCacheFolder("/home/someone/Caches/mesa_shader_cache");
    EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DIR"), "/home/someone/Caches/mesa_shader_cache");
    EXPECT_STREQ(std::getenv("MESA_GLSL_CACHE_DIR"), "/home/someone/Caches/mesa_shader_cache");

    ::unsetenv("MESA_GLSL_CACHE_DIR");
    ::setenv("MESA_SHADER_CACHE_DIR", "/users/choice", 1);
    platform::scene::useShaderCacheFolder("/home/someone/Caches/mesa_shader_cache");
    EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DIR"), "/users/choice");
    EXPECT_EQ(std::getenv("MESA_GLSL_CACHE_DIR"), nullptr);
}

// Faults that only whole processes show: the built program runs in the test's home, over
// the same catalogue, with the shipped resources otherwise.
class ProduceProcessTest : public ProduceCommandTest {
  protected:
    // Besides the catalogue, prepares a resources folder in the home for the child programs, with
    // this test's catalogue and storage.
    void SetUp() override {
        ProduceCommandTest::SetUp();
        korvane::test::prepareChildResources(home.root(), home.root() / "resources",
                                             home.root() / "catalogue", storageRoot);
    }

    // Environment given to each child: home and resources inside the test home, HOME redirected,
    // and the cache and Mesa variables listed with std::nullopt.
    korvane::test::ProgramRun::Environment environment() const {
        return {{"KORVANE_HOME", home.root().string()},
                {"KORVANE_RESOURCES", (home.root() / "resources").string()},
                {"HOME", (home.root() / "user").string()},
                {"XDG_CACHE_HOME", std::nullopt},
                {"MESA_SHADER_CACHE_DIR", std::nullopt},
                {"MESA_GLSL_CACHE_DIR", std::nullopt}};
    }
    // The log the child writes in the home's Caches folder; an unreadable or missing log reads as
    // empty.
    std::string logText() const {
        return platform::storage::readText(home.root() / "Caches" / "korvane.log").valueOr("");
    }
};

// Two command processes in one home must serialise on the records folder, and each must still save
// a complete video of its own.
TEST_F(ProduceProcessTest, TwoProductionsInOneHomeTakeTurnsAndEachSavesItsOwnWholeVideo) {
    const fs::path first = home.root() / "out" / "first.mp4";
    const fs::path second = home.root() / "out" / "second.mp4";
    // A third production holds the records until both wait, so they meet whatever their
    // speed; then the two take turns.
    ASSERT_TRUE(platform::storage::createFolders(records()));
    // tryAcquire yields a result holding an optional lock; both levels must be engaged for the
    // lock to be held.
    auto held =
        platform::storage::FileLock::tryAcquire(records() / VideoGenerationModel::kRecordsLockName);
    ASSERT_TRUE(held && *held);
    // Moved into an optional so reset() releases it at a chosen moment rather than at scope end.
    std::optional<platform::storage::FileLock> third = std::move(**held);
    korvane::test::ProgramRun one({"produce", "--output", first.string()}, environment());
    ASSERT_TRUE(one.started());
    korvane::test::ProgramRun two({"produce", "--output", second.string()}, environment());
    // Both programs print the waiting message while this test holds the lock, so both are blocked
    // before either can work.
    ASSERT_TRUE(one.waitForMessages("Waiting for another production in this home to finish"))
        << one.messages();
    ASSERT_TRUE(two.waitForMessages("Waiting for another production in this home to finish"))
        << two.messages();
    // Releasing the lock lets one program in; the other keeps waiting until the first is done.
    third.reset();
    EXPECT_EQ(one.wait(), 0) << one.messages();
    EXPECT_EQ(two.wait(), 0) << two.messages();
    EXPECT_NE(two.messages().find("Waiting for another production in this home to finish"),
              std::string::npos)
        << two.messages();
    EXPECT_EQ(one.output(), first.string() + "\n");
    EXPECT_EQ(two.output(), second.string() + "\n");
    expectDanceVideo(first);
    expectDanceVideo(second);
    // No staged file remains in the records folder after both runs.
    EXPECT_TRUE(stagedIn(records()).empty());
}

// A production of this process (as the window app makes one, with a sound of its own five
// seconds) and `korvane produce` (three seconds) in one home: the one that comes second waits
// for the movie files, and each hands on its own movie, never a mix of the two.
TEST_F(ProduceProcessTest, AWindowAppProductionAndTheCommandInOneHomeEachHandOnTheirOwnMovie) {
    // The command starts rendering first; a production in this process then has to wait for the
    // movie files.
    const fs::path output = home.root() / "out" / "command.mp4";
    korvane::test::ProgramRun command({"produce", "--output", output.string()}, environment());
    ASSERT_TRUE(command.started());
    // The first progress line shows rendering under way, after which the command holds the movie
    // files.
    ASSERT_TRUE(command.waitForMessages("0%")) << command.messages();  // rendering under way
    // The command is held where it has the movie files, so that on a loaded machine it cannot
    // be done with them before this process's production asks for them.
    command.signal(SIGSTOP);

    // A prepared scene in its own folder with a five-second sound, so its movie can be told from
    // the command's by duration.
    korvane::test::ProductionFixture fixture(home.root() / "window", 5.0);
    auto production = VideoGenerationModel::make({fixture.preparedScene()});
    // Written by the sink on the production's thread and read by the loop on this one, hence
    // atomic.
    std::atomic<bool> waited = false;  // set on the production's thread
    platform::CancellableSet subscriptions;
    // The subscription stays in the set for the test's duration; OR-ing latches waited once any
    // true value arrives.
    subscriptions.insert(production->waitingForRecords.publisher().sink(
        [&waited](const bool& waiting) { waited = waited || waiting; }));
    production->start();
    // Runs the main loop until this production reports waiting or finishes, while the second
    // function reports the work other threads do.
    EXPECT_TRUE(korvane::test::pumpMainWhileAdvancing(
        [&] { return waited || production->isFinished.get(); },
        [] { return double(korvane::test::otherThreadsWork()); }));
    // Resumes the command so it can finish with the movie files and let this production go on.
    command.signal(SIGCONT);
    // The production waits while the command works, then works itself.
    ASSERT_TRUE(korvane::test::pumpMainWhileAdvancing(
        [&] { return production->isFinished.get(); },
        [&] {
            return double(korvane::test::otherThreadsWork() +
                          korvane::test::processTreeWork(command.pid()));
        }));
    // The error is described only when one is present, since streamed text is evaluated only on
    // failure.
    EXPECT_FALSE(production->error.get()) << production->error.get()->describe();
    EXPECT_TRUE(waited);

    EXPECT_EQ(command.wait(), 0) << command.messages();
    EXPECT_EQ(command.output(), output.string() + "\n");
    // Three seconds of sound and 61 frames mark the command's own movie, not the five-second one
    // of this process.
    expectDanceVideo(output);  // the command's three seconds of sound, its 61 frames
    EXPECT_EQ(korvane::test::probeNumber(
                  korvane::test::probeStream(korvane::test::probeMovie(output, true), "video"),
                  "nb_read_frames"),
              61);
    auto movie = production->ownMovie();
    ASSERT_TRUE(movie) << movie.error().describe();
    // Five seconds shows this production got its own sound, not the command's.
    EXPECT_NEAR(korvane::test::probeNumber(korvane::test::probeMovie(*movie)["format"], "duration"),
                5.0, 0.05);
    // Destroying the production removes its own movie; then no staged file may remain.
    production.reset();  // its own movie goes with it
    EXPECT_TRUE(stagedIn(records()).empty());
}

// For SIGINT and SIGTERM in turn: a signal during rendering stops the run, saves nothing and
// removes what it staged.
TEST_F(ProduceProcessTest, ASignalMidProductionCancelsItAndRemovesWhatItStaged) {
    const fs::path output = home.root() / "out" / "dance.mp4";
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        korvane::test::ProgramRun run({"produce", "--output", output.string()}, environment());
        // Waiting for 10% places the signal mid-rendering, after recording started.
        ASSERT_TRUE(run.waitForMessages("10%")) << run.messages();
        run.signal(signal);
        // The exit status is 128 plus the signal number: 130 for SIGINT, 143 for SIGTERM.
        EXPECT_EQ(run.wait(), 128 + signal) << run.messages();
        EXPECT_NE(run.messages().find(signal == SIGINT ? "stopped by SIGINT; nothing was saved."
                                                       : "stopped by SIGTERM; nothing was saved."),
                  std::string::npos)
            << run.messages();
        EXPECT_EQ(run.output(), "");
        EXPECT_FALSE(fs::exists(output));
        // The recording under way was abandoned, not completed with the frames it had.
        EXPECT_FALSE(fs::exists(records() / "scene.mp4"));
        EXPECT_FALSE(fs::exists(records() / "video.mp4"));
        EXPECT_TRUE(stagedIn(records()).empty());
        EXPECT_TRUE(stagedIn(output.parent_path()).empty());
        EXPECT_TRUE(library().empty());
    }
}

// With groove's archive removed, the download fails; the cause shown on standard error must also
// be in the log.
TEST_F(ProduceProcessTest, EveryFailureShowsItsCauseOnStandardErrorAndInTheLog) {
    // The dance's archive is gone from the storage: the download fails.
    ASSERT_TRUE(platform::storage::removeItem(storageRoot /
                                              (kMedia + "animation_password_zip/groove.zip")));
    korvane::test::ProgramRun run({"produce", "--dance", "groove"}, environment());
    EXPECT_EQ(run.wait(), 1) << run.messages();
    const std::string shown = run.messages();
    const auto start = shown.find("its files could not be had (");
    ASSERT_NE(start, std::string::npos) << shown;
    // 28 is the length of "its files could not be had (", so the cause is the text between that
    // opening parenthesis and the next ").".
    const std::string cause = shown.substr(start + 28, shown.find(").", start) - start - 28);
    EXPECT_NE(cause.find("groove"), std::string::npos) << cause;
    const std::string log = logText();
    // The exact cause text must appear in the log too, beside the command's own line.
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_NE(log.find("korvane produce: Cannot prepare the dance \"groove\""), std::string::npos)
        << log;
}

// `korvane produce` with a config file that is no sane JSON object (nested too deep for a
// recursive parser, a pipe, a link to an endless device): the command neither crashes nor
// stalls, names the file, and goes on to its work (here: a dance the catalogue lacks).
TEST_F(ProduceProcessTest, ConfigFilesThatAreNoSaneObjectAreNamedAndTheCommandGoesOn) {
    // Each kind makes one malformed config file; cause is the expected explanation after the
    // warning naming the file.
    struct Hostile {
        const char* what;
        void (*make)(const fs::path& file);
        const char* cause;
    };
    const Hostile kinds[] = {
        {"nested 60,000 deep",
         [](const fs::path& file) {
             std::string text;
             // 60,000 opening objects, a 1, then 60,000 closing braces: valid nesting far deeper
             // than a recursive parser can follow.
             for (int i = 0; i < 60000; ++i) text += R"({"a":)";
             text += "1" + std::string(60000, '}');
             ASSERT_TRUE(platform::storage::writeAtomically(file, text));
         },
         "nested deeper than"},
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "it is not a regular file"},
    };
    const fs::path config = home.root() / "Config";
    // Every config file name is tried with every kind, nine runs in all, each expected to end on
    // the unknown dance.
    for (const char* name : {"settings.json", "defaults.json", "cloud-services.json"}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(name) + " " + kind.what);
            const fs::path file = config / name;
            ASSERT_TRUE(platform::storage::createFolders(config));
            // settings.json is read before it is replaced, so it can be written back for the next
            // case.
            auto settings = platform::storage::readText(config / "settings.json");
            // Leftover ".corrupt" copies of earlier runs are removed so each case starts without
            // them.
            for (const fs::path& left : fs::directory_iterator(config)) {
                if (left.filename().string().ends_with(".corrupt")) fs::remove(left);
            }
            std::error_code ignored;
            // The error code makes removal of an absent file a no-op instead of an exception.
            fs::remove(file, ignored);
            kind.make(file);
            korvane::test::ProgramRun run({"produce", "--dance", "nope"}, environment());
            EXPECT_EQ(run.wait(), 1) << run.messages();
            const std::string shown = run.messages();
            // The warning must name the full path of the file, and the cause must come after it.
            const auto warning = shown.find("Ignoring " + file.string() + ": ");
            ASSERT_NE(warning, std::string::npos) << shown;
            EXPECT_NE(shown.find(kind.cause, warning), std::string::npos) << shown;
            // The command carries on past the bad file and reports the unknown dance as usual.
            EXPECT_NE(shown.find("Unknown dance \"nope\""), std::string::npos) << shown;
            // The next case starts from the settings the fixture wrote.
            fs::remove(file, ignored);
            // Only settings.json had earlier content to restore; the other two files are left
            // absent.
            if (settings && std::string(name) == "settings.json") {
                ASSERT_TRUE(platform::storage::writeAtomically(file, *settings));
            }
        }
    }
}

// A catalogue tabs document that is not JSON must end the run at once with its cause, rather than
// after waiting for dances.
TEST_F(ProduceProcessTest, AnUnreadableCatalogueDocumentIsNamedAtOnce) {
    database.write(kCatalogue, "{ \"tabs\": [ not json");
    korvane::test::ProgramRun run({"produce"}, environment());
    // The command ends on the cause at once instead of waiting for dances that cannot come.
    EXPECT_EQ(run.wait(), 1) << run.messages();
    const std::string shown = run.messages();
    EXPECT_NE(
        shown.find("korvane produce: The dance catalogue cannot be read. Catalogue tabs at \"" +
                   kCatalogue + "\" cannot be read"),
        std::string::npos)
        << shown;
    EXPECT_NE(shown.find("tabs.json"), std::string::npos) << shown;
    // The "has no dances" message would mean the unreadable document was taken for an empty
    // catalogue.
    EXPECT_EQ(shown.find("has no dances"), std::string::npos) << shown;
    EXPECT_NE(logText().find("Catalogue tabs at \"" + kCatalogue + "\" cannot be read"),
              std::string::npos);
}

// The output folder gets its own 16 KiB tmpfs in a private mount namespace, too small for the
// video.
TEST_F(ProduceProcessTest, AFullDiskIsReportedAsNoSpaceLeftNamingTheFolder) {
    // A file system of its own for the output folder, too small for the video.
    const fs::path small = home.root() / "small";
    ASSERT_TRUE(platform::storage::createFolders(small));
    // Where unshare -m cannot run, the test is skipped instead of failing.
    if (std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespaces for a small file system here";
    // In the launcher, sh sets $0 to the folder and "$@" to the command line; the tmpfs is mounted
    // over the folder and the program replaces the shell, so only this run sees the small file
    // system.
    korvane::test::ProgramRun run(
        {"produce", "--output", (small / "dance.mp4").string()}, environment(),
        {"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=16k tmpfs \"$0\" && exec \"$@\"",
         small.string()});
    EXPECT_EQ(run.wait(), 1) << run.messages();
    EXPECT_NE(
        run.messages().find("Cannot save the video: No space left on device in " + small.string()),
        std::string::npos)
        << run.messages();
    // Nothing reaches standard output when saving fails.
    EXPECT_EQ(run.output(), "");
}

// What `korvane produce` says when it fails names the real cause, and standard output carries
// the video's path and nothing else, however the command was started.
// ctest-timeout: 600
TEST_F(ProduceProcessTest, EachFailureNamesItsRealCauseAndStandardOutputOnlyThePath) {
    // The cases run in order in one home, and some depend on what earlier ones left; each failure
    // must name its real cause, and standard output carries only the path.
    const fs::path out = home.root() / "out";
    const fs::path output = out / "dance.mp4";
    const fs::path deviceId = home.root() / "Config" / "vendor-identifier";
    const fs::path sound = storageRoot / (kMedia + "sound/groove.mp4");
    // Runs the program with file descriptor 2 closed; the trailing "sh" becomes $0 so "$@" is
    // exactly the program and its arguments.
    const std::vector<std::string> closedStandardError = {"sh", "-c", "exec \"$@\" 2>&-", "sh"};
    // An ignored SIGINT stays ignored across exec, so the later interrupt cannot stop the program.
    const std::vector<std::string> interruptIgnored = {"sh", "-c", "trap '' INT; exec \"$@\"",
                                                       "sh"};
    // launcher wraps the program's command line, messages must each appear on standard error, and
    // output must equal all of standard output.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        std::vector<std::string> launcher;
        int status;
        std::vector<std::string> messages;  // each on standard error
        std::string output;                 // all of standard output
        // By default a case must not claim a full disk, so no other failure is reported as one.
        const char* notSaid = "No space left on device";
        bool interruptAtTenPercent = false;
    };
    // The device-identifier cases depend on their order, and the damaged sound stays last because
    // it leaves the catalogue's sound damaged.
    const Case cases[] = {
        {"a folder below /proc",
         {"--output", "/proc/korvane-videos/dance.mp4"},
         {},
         {},
         1,
         {"korvane produce: Cannot save the video: "},
         ""},
        {"a file in /sys",
         {"--output", "/sys/dance.mp4"},
         {},
         {},
         1,
         {"korvane produce: Cannot save the video: "},
         ""},
        {"a name of 300 bytes",
         {"--output", (out / (std::string(296, 'n') + ".mp4")).string()},
         {},
         {},
         1,
         {"Cannot save the video: the name \"" + std::string(296, 'n') +
          ".mp4\" (300 bytes) is too long."},
         "",
         "is not a regular file"},
        {"standard error closed, the command failing",
         {"--dance", "nope"},
         {},
         closedStandardError,
         1,
         {},
         ""},
        {"standard error closed, the video made",
         {"--output", output.string()},
         {},
         closedStandardError,
         0,
         {},
         output.string() + "\n"},
        {"started with interrupts ignored, interrupted",
         {"--output", output.string()},
         [&] { fs::remove(output); },
         interruptIgnored,
         0,
         {"100%"},
         output.string() + "\n",
         "stopped by SIGINT",
         true},
        {"a folder in place of the device identifier",
         {"--dance", "nope"},
         [&] {
             // The identifier exists from earlier runs; a folder takes its place, and the program
             // must keep it as ".corrupt" and write a new identifier.
             ASSERT_TRUE(platform::storage::removeItem(deviceId));
             ASSERT_TRUE(platform::storage::createFolders(deviceId / "inside"));
         },
         {},
         1,
         {"korvane: warning: Ignoring " + deviceId.string() +
              ": it is not a regular file. It is kept as " + deviceId.string() +
              ".corrupt. A new device identifier replaces it.",
          "Unknown dance \"nope\""},
         ""},
        {"another text in place of the device identifier",
         {"--dance", "nope"},
         [&] {
             // The previous case's ".corrupt" folder is removed so the invalid text can be kept
             // under that name in turn.
             ASSERT_TRUE(platform::storage::removeItem(deviceId.string() + ".corrupt"));
             ASSERT_TRUE(platform::storage::writeAtomically(deviceId, std::string_view("mine")));
         },
         {},
         1,
         {"korvane: warning: Ignoring " + deviceId.string() +
              ": it holds no identifier. It is kept as " + deviceId.string() +
              ".corrupt. A new device identifier replaces it.",
          "Unknown dance \"nope\""},
         ""},
        // Last: the catalogue's sound stays damaged.
        {"a sound whose sound data is damaged",
         {"--output", output.string()},
         [&] {
             // The earlier runs saved a video at output; removing it lets the final check show
             // this failing run saved nothing.
             fs::remove(output);
             ASSERT_TRUE(korvane::test::damageSoundData(sound));
             // The earlier cases' download of it goes: this one fetches the damaged sound.
             ASSERT_TRUE(platform::storage::removeItem(home.root() / "Caches"));
         },
         {},
         1,
         {"korvane produce: The video production failed: The dance's sound cannot be played: ",
          "its audio track does not decode"},
         "",
         "10%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preparation runs in this process just before the program starts.
        if (c.prepare) c.prepare();
        std::vector<std::string> arguments = {"produce"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        korvane::test::ProgramRun run(arguments, environment(), c.launcher);
        // Only the ignored-interrupt case signals, at 10%, and it still expects a finished video
        // and status 0.
        if (c.interruptAtTenPercent) {
            ASSERT_TRUE(run.waitForMessages("10%")) << run.messages();
            run.signal(SIGINT);
        }
        EXPECT_EQ(run.wait(), c.status) << run.messages();
        for (const auto& message : c.messages)
            EXPECT_NE(run.messages().find(message), std::string::npos) << run.messages();
        // notSaid must be absent from standard error: the damaged-sound case, for instance, must
        // fail before any "10%" progress line.
        EXPECT_EQ(run.messages().find(c.notSaid), std::string::npos) << run.messages();
        EXPECT_EQ(run.output(), c.output);
        if (c.status == 0) expectDanceVideo(output);
    }
    // The device identifier is a new one in a file of its own.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(deviceId)));
    EXPECT_EQ(platform::storage::readText(deviceId).valueOr("").size(), 36u);
    // The damaged-sound case removed the earlier video and then failed, so no output remains.
    EXPECT_FALSE(fs::exists(output));
}
