// ctest-label: recorder
// A host program that links only the recorder's shared library records a short synthetic body
// sequence end to end; the folder it leaves is read back with Python (json, zlib) and ffprobe,
// as the partner's side would read it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <ostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "recorder_fixture.h"
#include "tests/support/recorder_programs.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kCheck = R"PY(
import json, os, subprocess, sys, zlib
folder, frame_bytes = sys.argv[1], int(sys.argv[2])
out = {"files": sorted(os.listdir(folder))}
with open(os.path.join(folder, "timestamps.txt")) as f:
    out["timestamps"] = [float(t) for t in f.read().splitlines()]
for name in ("userData", "version", "gyroscope", "accelerometer", "thermal", "camera_parameters"):
    with open(os.path.join(folder, name + ".json")) as f:
        out[name] = json.load(f)
if frame_bytes:
    with open(os.path.join(folder, "depth.zip"), "rb") as f:
        stream = zlib.decompress(f.read(), -15)
    out["depthFrames"] = len(stream) / frame_bytes
probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                        "stream=codec_type,codec_name,width,height,nb_read_frames",
                        "-of", "json", os.path.join(folder, "rgb.mp4")],
                       capture_output=True, text=True, check=True)
out["streams"] = json.loads(probe.stdout)["streams"]
print(json.dumps(out))
)PY";

class RecordHostTest : public test::RecorderTest {};

struct EndToEnd {
    const char* camera;
    long depthFrameBytes;  // 0: no depth stream
    int width, height;
    double step;    // between stored frames
    int frames;     // recorded: every third stored, every sixth for lidar
    size_t stored;  // at least
};

void PrintTo(const EndToEnd& row, std::ostream* out) {
    *out << row.camera;
}

// One camera a test: each records and encodes a movie of its own, which takes a while on a
// loaded machine; trueDepth's is 1920 × 2560 (each frame of it takes many seconds to encode
// under a sanitizer), so it records fewer.
class RecordHostEndToEndTest : public RecordHostTest,
                               public ::testing::WithParamInterface<EndToEnd> {};

INSTANTIATE_TEST_SUITE_P(Cameras, RecordHostEndToEndTest,
                         ::testing::Values(EndToEnd{"rgbBack", 0, 480, 640, 0.1, 10, 4},
                                           EndToEnd{"trueDepth", 240 * 320 * 2, 1920, 2560, 0.1, 4,
                                                    2},
                                           EndToEnd{"lidar", 256 * 192 * 4, 480, 640, 0.2, 10, 2}),
                         [](const auto& info) { return std::string(info.param.camera); });

TEST_P(RecordHostEndToEndTest, AHostRecordsASyntheticBodySequenceEndToEnd) {
    const EndToEnd& row = GetParam();
    const fs::path script = home_.root() / "check.py";
    test::writeFile(script, kCheck);
    {
        const fs::path documents = home_.root() / row.camera;
        fs::create_directories(documents);
        const fs::path preview = home_.root() / (std::string(row.camera) + ".png");
        // The host's lines are printed as they come (and so is where a run that never ends
        // stood).
        int status = 0;
        const std::string printed = test::run(
            std::string(RECORDER_RECORD_HOST_PATH) + " --documents " + test::quoted(documents) +
                " --camera " + row.camera + " --frames " + std::to_string(row.frames) +
                " --height 176 --preview " + test::quoted(preview),
            &status, std::string("host ") + row.camera);
        ASSERT_EQ(status, 0) << printed;
        std::string states;
        std::istringstream lines(printed);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("state ")) states += line.substr(6) + " ";
        }
        EXPECT_EQ(states, "ready scanning finished ") << printed;
        const auto at = printed.find("recorded ");
        ASSERT_NE(at, std::string::npos);
        const fs::path folder = printed.substr(at + 9, printed.find('\n', at) - at - 9);
        EXPECT_EQ(folder.filename(), "body");
        EXPECT_TRUE(fs::exists(preview));

        std::printf("checking %s with Python and ffprobe\n", folder.c_str());
        std::fflush(stdout);
        const std::string checked =
            test::run("python3 " + test::quoted(script) + " " + test::quoted(folder) + " " +
                          std::to_string(row.depthFrameBytes),
                      &status);
        ASSERT_EQ(status, 0) << checked;
        const json found = json::parse(checked);
        EXPECT_EQ(found["files"], json(test::sequenceFolderFiles(row.depthFrameBytes != 0)));

        // One stored frame: one timestamp line, one movie frame, one depth map.
        const auto& times = found["timestamps"];
        // Every third of the frames recorded (every sixth for lidar): the host records at least
        // as many as it is told.
        ASSERT_GE(times.size(), row.stored) << printed;
        const json& video = found["streams"][0];
        EXPECT_EQ(video["codec_type"], "video");
        EXPECT_EQ(video["codec_name"], "hevc");
        EXPECT_EQ(video["width"], row.width);
        EXPECT_EQ(video["height"], row.height);
        EXPECT_EQ(video["nb_read_frames"], std::to_string(times.size()));
        EXPECT_EQ(found["streams"][1]["codec_type"], "audio");
        if (row.depthFrameBytes) {
            EXPECT_EQ(found["depthFrames"], times.size());
        }
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i].get<double>() - times[i - 1].get<double>(), row.step, 1e-6);

        // Frames and motion records lie on one timeline, written as seconds since 1970. (Two
        // clocks would put them decades apart; a lagging capture thread, seconds at most.)
        const double now = static_cast<double>(std::time(nullptr));
        EXPECT_LT(std::abs(times[0].get<double>() - now), 600.0) << times[0];
        ASSERT_FALSE(found["gyroscope"].empty());
        ASSERT_FALSE(found["accelerometer"].empty());
        EXPECT_LT(
            std::abs(found["gyroscope"][0]["timestamp"].get<double>() - times[0].get<double>()),
            60.0);
        EXPECT_EQ(found["userData"], (json{{"height", 176}}));
        EXPECT_EQ(
            found["version"],
            (json{{"version", "3.2"}, {"build", "77"}, {"bundleId", "org.example.record-host"}}));
        EXPECT_EQ(found["camera_parameters"]["cameraType"], row.camera);
        EXPECT_TRUE(found["thermal"].is_array());

        // The recording is in the index, marked as recorded.
        const std::string index = test::readFile(documents / "QV7Cache" / "cache.json");
        EXPECT_NE(index.find("recorded"), std::string::npos) << index;
    }
}

TEST_F(RecordHostTest, TwoHostsOnOneDocumentsFolderKeepEachOthersIndexEntries) {
    // The first host has read the index and holds its recording unmarked while the second
    // records and marks its own; then the first marks its recording. Both stay recorded.
    const fs::path documents = home_.root() / "shared";
    fs::create_directories(documents);
    const fs::path go = home_.root() / "go";
    const std::string host = std::string(RECORDER_RECORD_HOST_PATH) + " --documents " +
                             test::quoted(documents) + " --camera rgbBack --frames 3";
    test::CommandRun first(host + " --hold " + test::quoted(go) + " 2>&1", "first host");
    ASSERT_TRUE(first.waitForOutput("holding\n")) << first.output();

    int status = 0;
    const std::string secondPrinted = test::run(host + " 2>&1", &status, "second host");
    EXPECT_EQ(status, 0) << secondPrinted;
    test::writeFile(go, "");
    EXPECT_EQ(first.wait(), 0) << first.output();

    const json index = json::parse(test::readFile(documents / "QV7Cache" / "cache.json"));
    ASSERT_EQ(index.size(), 2u) << index;
    for (const auto& entry : index) EXPECT_EQ(entry["status"], "recorded") << index;
    EXPECT_NE(index[0]["recordingID"], index[1]["recordingID"]);
}

TEST_F(RecordHostTest, AHostOnADocumentsFolderItCannotWriteFailsAtPrepare) {
    const fs::path blocked = home_.root() / "blocked";
    test::writeFile(blocked, "a file, not a folder");
    int status = 0;
    const std::string printed =
        test::run(std::string(RECORDER_RECORD_HOST_PATH) + " --documents " +
                      test::quoted(blocked / "Documents") + " --camera rgbBack --frames 3 2>&1",
                  &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << printed;
    EXPECT_NE(printed.find("error prepare"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("state scanning"), std::string::npos) << printed;
}

TEST_F(RecordHostTest, HostProgramsRefuseMalformedNumbersWithTheirUsage) {
    const fs::path documents = home_.root() / "refused";
    fs::create_directories(documents);
    const std::string record = std::string(RECORDER_RECORD_HOST_PATH) + " --documents " +
                               test::quoted(documents) + " --camera rgbBack ";
    const std::string upload = std::string(RECORDER_UPLOAD_HOST_PATH) + " --documents " +
                               test::quoted(documents) +
                               " --server http://127.0.0.1:9 --recording x ";
    const std::vector<std::string> commands{
        record + "--frames 3x",   record + "--frames ''",   record + "--frames 0",
        record + "--frames -2",   record + "--frames 1e3",  record + "--frames 99999999999",
        record + "--height 17.5", record + "--height ' 4'", record + "--frames",
        upload + "--idle-ms 5s",  upload + "--idle-ms 0",   upload + "--idle-ms",
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        int status = 0;
        const std::string printed = test::run(command + " 2>&1", &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << printed;
        EXPECT_NE(printed.find("usage: "), std::string::npos) << printed;
        // Refused before anything was made.
        EXPECT_TRUE(fs::is_empty(documents));
    }
}

}  // namespace
}  // namespace qv7
