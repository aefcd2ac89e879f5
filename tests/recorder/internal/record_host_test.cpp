// ctest-label: recorder
// A host program that links only the recorder's shared library records a short synthetic body
// sequence end to end; the folder it leaves is read back with Python (json, zlib) and ffprobe,
// as the partner's side would read it.
#include <gtest/gtest.h>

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

TEST_F(RecordHostTest, AHostRecordsASyntheticBodySequenceEndToEnd) {
    struct Row {
        const char* camera;
        long depthFrameBytes;  // 0: no depth stream
        int width, height;
        double step;  // between stored frames
    };
    const std::vector<Row> rows{
        {"rgbBack", 0, 480, 640, 0.1},
        {"trueDepth", 240 * 320 * 2, 1920, 2560, 0.1},
        {"lidar", 256 * 192 * 4, 480, 640, 0.2},
    };
    const fs::path script = home_.root() / "check.py";
    test::writeFile(script, kCheck);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.camera);
        const fs::path documents = home_.root() / row.camera;
        fs::create_directories(documents);
        const fs::path preview = home_.root() / (std::string(row.camera) + ".png");
        int status = 0;
        const std::string printed =
            test::run(std::string(RECORDER_RECORD_HOST_PATH) + " --documents " +
                          test::quoted(documents) + " --camera " + row.camera +
                          " --frames 20 --height 176 --preview " + test::quoted(preview),
                      &status);
        ASSERT_EQ(status, 0) << printed;
        EXPECT_NE(printed.find("state ready\nstate scanning\nstate finished\nrecorded "),
                  std::string::npos)
            << printed;
        const auto at = printed.find("recorded ");
        ASSERT_NE(at, std::string::npos);
        const fs::path folder = printed.substr(at + 9, printed.find('\n', at) - at - 9);
        EXPECT_EQ(folder.filename(), "body");
        EXPECT_TRUE(fs::exists(preview));

        const std::string checked =
            test::run("python3 " + test::quoted(script) + " " + test::quoted(folder) + " " +
                          std::to_string(row.depthFrameBytes),
                      &status);
        ASSERT_EQ(status, 0) << checked;
        const json found = json::parse(checked);
        EXPECT_EQ(found["files"], json(test::sequenceFolderFiles(row.depthFrameBytes != 0)));

        // One stored frame: one timestamp line, one movie frame, one depth map.
        const auto& times = found["timestamps"];
        // 20 frames or a few more (the preview draws ahead of the recorder): every third
        // stored, every sixth for lidar.
        ASSERT_GE(times.size(), row.step > 0.15 ? 4u : 7u);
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

        // Motion records lie on the frames' timeline: the time since boot for both. (A wall
        // clock would put them decades apart; a lagging capture thread, seconds at most.)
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

}  // namespace
}  // namespace qv7
