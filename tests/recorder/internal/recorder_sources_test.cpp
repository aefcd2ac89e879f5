// ctest-label: recorder
// The recorder with the capture sources the host can configure: for every camera type the
// synthetic and the replay source record a complete sequence folder through the real storers
// (read back with ffprobe and Python), and frames and motion records share one timeline.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture_fixture.h"
#include "recorder/Capture/camera_parameters.h"
#include "recorder/Core/scan_recorder_impl.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder/Sensors/motion_sources.h"
#include "recorder_doubles.h"
#include "recorder_fixture.h"
#include "tests/support/progress_wait.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Recorded {
    std::shared_ptr<ScanSequence> sequence;
    std::optional<QV7RecordError> error;
};

struct SourceCase {
    CameraType type;
    int frames;         // the source delivers
    int stored;         // of them
    int width, height;  // of the movie
    long depthBytes;    // a frame's depth map in the stream, 0 without depth
};

class RecorderSourcesTest : public test::RecorderTest {
  protected:
    // A recorder over the environment of the settings whose source waits for the test.
    std::unique_ptr<ScanRecorder> gatedRecorder(const CaptureSettings& settings,
                                                std::shared_ptr<QV7Sequence> sequence) {
        auto environment = RecorderEnvironment::fromSettings(settings);
        auto make = environment.makeSource;
        environment.makeSource = [this, make](CameraType type, std::weak_ptr<PreviewView> view)
            -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
            auto made = make(type, view);
            if (!made) return platform::fail(made.error());
            gate_ = std::make_shared<test::GatedSource>(
                std::dynamic_pointer_cast<PacedCapturer>(*made));
            return std::shared_ptr<CameraDataCapturer>(gate_);
        };
        auto recorder = std::make_unique<ScanRecorder>(
            std::make_shared<ScanRecorder::Impl>(sequence, 175, std::move(environment)));
        recorder->setPreviewView(view_);
        return recorder;
    }

    Recorded record(ScanRecorder& recorder, CameraType type) {
        // Each step is printed as it comes: a test that never ends says where it stood.
        const auto step = [&](const char* what) {
            std::printf("[%s] %s\n", cameraTypeText(type), what);
            std::fflush(stdout);
        };
        step("preparing");
        std::optional<std::optional<QV7RecordInitError>> prepared;
        recorder.prepareForRecord(QV7RecorderSettings(type), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        EXPECT_TRUE(prepared && !*prepared);
        recorder.startRecord();
        step("recording");
        gate_->openAndDrain();
        step("stopping");
        // Shared with the completion, which may come after the wait below gave up.
        auto done = std::make_shared<std::promise<Recorded>>();
        auto future = done->get_future();
        recorder.stopRecord(
            [done](std::shared_ptr<ScanSequence> s, std::optional<QV7RecordError> e) {
                done->set_value({std::move(s), e});
            });
        // Finishing a large movie (trueDepth's 1920 × 2560) writes nothing for long stretches
        // on a loaded machine, but computes: the wait goes on while the process works.
        const bool completed = korvane::test::waitWhileWorking(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(completed) << "the stop stopped working and never completed";
        if (!completed) return {nullptr, QV7RecordError::rgbRecordError};
        step("stopped");
        return future.get();
    }

    // Records with the settings' source into a recording of its own and checks the folder it
    // leaves.
    void expectCompleteSequence(const CaptureSettings& settings, const SourceCase& c);

    std::shared_ptr<PreviewView> view_ = PreviewView::make(90, 160);
    std::shared_ptr<test::GatedSource> gate_;
};

// Reads the folder back with the tools a partner would use.
json inspect(const QV7Sequence& sequence) {
    const std::string script = R"PY(
import json, os, sys, zlib
folder = sys.argv[1]
out = {"files": sorted(os.listdir(folder))}
with open(os.path.join(folder, "timestamps.txt")) as f:
    out["timestamps"] = [float(line) for line in f.read().splitlines()]
for name in ("userData", "version", "gyroscope", "accelerometer", "thermal"):
    with open(os.path.join(folder, name + ".json")) as f:
        out[name] = json.load(f)
with open(os.path.join(folder, "camera_parameters.json")) as f:
    out["camera"] = json.load(f)
depth = os.path.join(folder, "depth.zip")
if os.path.exists(depth):
    with open(depth, "rb") as f:
        out["depthBytes"] = len(zlib.decompress(f.read(), -15))
print(json.dumps(out))
)PY";
    const fs::path scriptFile = sequence.baseURL().parent_path() / "inspect.py";
    test::writeFile(scriptFile, script);
    int status = 0;
    const std::string printed = test::run(
        "python3 " + test::quoted(scriptFile) + " " + test::quoted(sequence.baseURL()), &status);
    EXPECT_EQ(status, 0) << printed;
    json result = json::parse(printed, nullptr, false);
    const std::string frames = test::run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames,width,height,codec_name -of json " +
        test::quoted(sequence.rgb()));
    result["movie"] = json::parse(frames, nullptr, false)["streams"][0];
    return result;
}

const std::vector<SourceCase>& sourceCases() {
    static const std::vector<SourceCase> cases{
        {CameraType::rgbBack, 13, 5, 480, 640, 0},
        {CameraType::rgbFront, 13, 5, 480, 640, 0},
        // Fewer: each frame of its movie takes many seconds to encode under a sanitizer.
        {CameraType::trueDepth, 4, 2, 1920, 2560, 240 * 320 * 2},
        {CameraType::lidar, 13, 3, 480, 640, 256 * 192 * 4},  // turned upright
    };
    return cases;
}

void expectCompleteFolder(const QV7Sequence& sequence, const SourceCase& c,
                          const std::string& cameraTypeName) {
    const json found = inspect(sequence);
    EXPECT_EQ(found["files"], json(test::sequenceFolderFiles(c.depthBytes != 0)));
    EXPECT_EQ(found["timestamps"].size(), static_cast<size_t>(c.stored));
    EXPECT_EQ(found["movie"]["nb_read_frames"], std::to_string(c.stored));
    EXPECT_EQ(found["movie"]["codec_name"], "hevc");
    EXPECT_EQ(found["movie"]["width"], c.width);
    EXPECT_EQ(found["movie"]["height"], c.height);
    if (c.depthBytes) {
        EXPECT_EQ(found["depthBytes"], c.depthBytes * c.stored);
    }
    EXPECT_EQ(found["userData"], (json{{"height", 175}}));
    EXPECT_EQ(found["version"]["bundleId"], "org.example.scanner");
    EXPECT_EQ(found["camera"]["cameraType"], cameraTypeName);
    // The timestamps rise by three (six for lidar) frame times.
    const auto& times = found["timestamps"];
    const double step = (c.type == CameraType::lidar ? 6 : 3) / 30.0;
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(times[i].get<double>() - times[i - 1].get<double>(), step, 1e-6);
}

void RecorderSourcesTest::expectCompleteSequence(const CaptureSettings& settings,
                                                 const SourceCase& c) {
    auto recording = QV7ScanRecording::make(false);
    auto sequence = recording->sequences()[0];
    auto recorder = gatedRecorder(settings, sequence);
    const auto recorded = record(*recorder, c.type);
    ASSERT_EQ(recorded.error, std::nullopt);
    EXPECT_EQ(recorded.sequence, sequence);
    expectCompleteFolder(*sequence, c, cameraTypeText(c.type));
}

void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << cameraTypeText(c.type);
}

// Each camera type of sourceCases() in a test of its own: each encodes a movie (trueDepth's
// is 1920 × 2560), which takes a while on a loaded machine.
class RecorderSourceCameraTest : public RecorderSourcesTest,
                                 public ::testing::WithParamInterface<SourceCase> {};

INSTANTIATE_TEST_SUITE_P(Cameras, RecorderSourceCameraTest, ::testing::ValuesIn(sourceCases()),
                         [](const auto& info) { return cameraTypeText(info.param.type); });

TEST_P(RecorderSourceCameraTest, SyntheticCamerasRecordCompleteSequences) {
    CaptureSettings settings;
    settings.source = CaptureSettings::Source::synthetic;
    settings.realTime = false;
    settings.frameLimit = GetParam().frames;
    expectCompleteSequence(settings, GetParam());
}

TEST_P(RecorderSourceCameraTest, ReplayedCapturesRecordCompleteSequences) {
    const SourceCase& c = GetParam();
    // A capture folder for the camera type, rendered by the fixture tool at the size the
    // synthetic camera has.
    const fs::path captures = home_.root() / "captures";
    CaptureSettings settings;
    settings.source = CaptureSettings::Source::synthetic;
    settings.frameLimit = c.frames;
    auto made = RecorderEnvironment::fromSettings(settings).makeSource(c.type, {});
    auto synthetic = std::dynamic_pointer_cast<SyntheticCapture>(*made);
    ASSERT_EQ(test::writeCaptureFixture(captures / cameraTypeText(c.type), synthetic->options()),
              c.frames);
    settings.source = CaptureSettings::Source::replay;
    settings.replayFolder = captures;
    settings.realTime = false;
    expectCompleteSequence(settings, c);
}

TEST_F(RecorderSourcesTest, AReplayFolderOffersOnlyTheCamerasItHolds) {
    const fs::path captures = home_.root() / "captures";
    CaptureSettings settings;
    settings.source = CaptureSettings::Source::replay;
    settings.replayFolder = captures;
    auto sequence = QV7ScanRecording::make(true)->bodySequence();
    {
        ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(
            sequence, 170, RecorderEnvironment::fromSettings(settings)));
        EXPECT_EQ(recorder.availableCameras(ScanSequenceType::body()),
                  (std::vector{CameraType::rgbBack, CameraType::rgbFront}));
        EXPECT_TRUE(recorder.availableCameras(ScanSequenceType::head()).empty());
        // A colour type without its folder cannot be set up.
        recorder.setPreviewView(view_);
        std::optional<std::optional<QV7RecordInitError>> prepared;
        recorder.prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                                  [&](auto error) { prepared = error; });
        EXPECT_EQ(prepared, std::optional(std::optional(QV7RecordInitError::cameraSetupError)));
    }
    SyntheticCapture::Options options;
    options.frameLimit = 1;
    options.colourWidth = 48;
    options.colourHeight = 64;
    options.depthModel = {22, 22, 12, 16, 24, 32};
    test::writeCaptureFixture(captures / "trueDepth", options);
    ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(
        sequence, 170, RecorderEnvironment::fromSettings(settings)));
    EXPECT_EQ(recorder.availableCameras(ScanSequenceType::head()),
              std::vector{CameraType::trueDepth});
    settings.deviceModel = "iPhone12,8";
    ScanRecorder excluded(std::make_shared<ScanRecorder::Impl>(
        sequence, 170, RecorderEnvironment::fromSettings(settings)));
    EXPECT_TRUE(excluded.availableCameras(ScanSequenceType::head()).empty());
}

TEST_F(RecorderSourcesTest, FramesAndMotionRecordsShareOneTimeline) {
    CaptureSettings settings;
    settings.source = CaptureSettings::Source::synthetic;
    settings.realTime = true;  // frames at their own pace, while the sensors tick
    settings.frameLimit = 7;   // 0.2 s at 30 frames a second
    auto recording = QV7ScanRecording::make(false);
    auto sequence = recording->sequences()[0];
    auto recorder = gatedRecorder(settings, sequence);
    // The files hold seconds since 1970 (a hundredth of slack for comparing the two clocks).
    const auto unixNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const double before = unixNow() - 0.01;
    const auto recorded = record(*recorder, CameraType::rgbBack);
    const double after = unixNow() + 0.01;
    ASSERT_EQ(recorded.error, std::nullopt);

    std::vector<double> frames;
    std::istringstream lines(test::readFile(sequence->timestamps()));
    for (std::string line; std::getline(lines, line);) frames.push_back(std::stod(line));
    const json gyroscope = json::parse(test::readFile(sequence->gyroscope()));
    const json accelerometer = json::parse(test::readFile(sequence->accelerometer()));
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_FALSE(gyroscope.empty());
    ASSERT_FALSE(accelerometer.empty());
    for (double t : frames) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }
    for (const auto& record : {gyroscope.front(), gyroscope.back(), accelerometer.front()}) {
        EXPECT_GE(record["timestamp"].get<double>(), before);
        EXPECT_LE(record["timestamp"].get<double>(), after);
    }
    // The two logs overlap in time: they are one timeline, not two clocks.
    EXPECT_LT(gyroscope.front()["timestamp"].get<double>(), frames.back());
    EXPECT_LT(frames.front(), gyroscope.back()["timestamp"].get<double>());
}

}  // namespace
}  // namespace qv7
