// ctest-label: recorder
// The sequence store: a sequence recorded from synthetic frames through the real storers and
// read back by ffprobe and Python; the join of the two storer outcomes; reset and record
// again.
#include "recorder/ScanStorage/sequence_store.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/image/image.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder_fixture.h"
#include "tests/support/progress_wait.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Records sequences through QV7SequenceStore and checks what it leaves on disk. The helpers build
// colour and depth frames with known byte patterns, and finishStore waits for the asynchronous
// finish. The fixture records a given number of frames along with motion samples. The first tests
// use the real storers and read their output back with ffprobe, Python's zlib and Python's json.
// The later tests use fake storers that finish on detached threads, to check how the two outcomes
// are joined, how a refused frame is dropped and how one clock offset is shared within a
// recording.
constexpr int kWidth = 96, kHeight = 128;           // colour frames, portrait
constexpr int kDepthWidth = 48, kDepthHeight = 64;  // 16-bit depth maps
// The size the movie is scaled to; the ffprobe check reads these dimensions back.
const FrameSize kTarget{192, 256};
// Files that keep the times handed in, so that they read back as given.
double keepTimes() {
    // An offset of zero, so stored timestamps match the ones passed in: 20.0 is written as 20.0.
    return 0.0;
}

// Blue varies with x and the frame index and wraps through the uint8_t cast; green varies with y;
// red and alpha are fixed.
PixelBuffer colourFrame(int index) {
    auto frame = PixelBuffer::create(kWidth, kHeight, PixelFormat::bgra32);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are reached through bytesPerRow because a row may be wider than its pixels.
        uint8_t* row = frame.baseAddress() + frame.bytesPerRow() * y;
        for (int x = 0; x < kWidth; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x * 2 + index * 10);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 2);
            row[x * 4 + 2] = 200;
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

PixelBuffer depthFrame(int index) {
    auto frame = PixelBuffer::create(kDepthWidth, kDepthHeight, PixelFormat::depthFloat16);
    // Rows are padded (width × 2 bytes rounded up); the stream still holds width × height × 2
    // bytes a frame, the padding left out.
    EXPECT_GT(frame.bytesPerRow(), static_cast<size_t>(kDepthWidth) * 2);
    // Every byte, padding included, is set to the index, so frame 0 starts with byte 0 and frame
    // 11 ends with byte 11, which the depth.zip check reads back.
    std::memset(frame.baseAddress(), index, frame.bytesPerRow() * kDepthHeight);
    return frame;
}

// Finishes the store and waits while it works (encoding and closing its movie computes for
// long stretches on a loaded machine, writing nothing); an error when it stopped unfinished.
std::optional<QV7RecordError> finishStore(QV7SequenceStore& store) {
    // Shared with the completion, which may come after the wait gave up.
    auto done = std::make_shared<std::promise<std::optional<QV7RecordError>>>();
    // The completion holds its own copy of the pointer, so the promise outlives this function if
    // the store finishes late.
    store.finish([done](std::optional<QV7RecordError> error) { done->set_value(error); });
    auto future = done->get_future();
    const bool finished = korvane::test::waitWhileWorking(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(finished) << "the store stopped working and never finished";
    // A store that stopped without finishing counts as an error.
    if (!finished) return QV7RecordError::rgbRecordError;
    return future.get();
}

class SequenceStoreTest : public test::RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        recording_ = QV7ScanRecording::make(false);
        sequence_ = recording_->sequences()[0];
    }

    // Frames are stamped 1/30 s apart from firstTimestamp, and the motion samples are stamped 0.25
    // s apart from 100.0.
    void record(QV7SequenceStore& store, int frames, double firstTimestamp) {
        store.setHeight(182);
        store.setPreviewImage(sequence_->firstFrame());
        store.prepare(FrameSize{kDepthWidth, kDepthHeight}, ImagePixelType::bgra,
                      FrameSize{kWidth, kHeight}, kTarget);
        for (int i = 0; i < frames; ++i) {
            store.store(colourFrame(i), depthFrame(i), firstTimestamp + i / 30.0);
            store.appendGyroscope({0.1 * i, 0.2, -0.3, 100.0 + i * 0.25});
            store.appendAccelerometer({0.0, -1.0, 0.02, 100.0 + i * 0.25});
        }
    }

    std::shared_ptr<QV7ScanRecording> recording_;
    std::shared_ptr<QV7Sequence> sequence_;
};

TEST_F(SequenceStoreTest, RecordsASequenceThatOutsideToolsReadBack) {
    // The motion clock stands 1 700 000 000 s behind the wall clock; the offset is asked for
    // once, when the first frame or sample arrives.
    int offsetsTaken = 0;
    // The counter shows how many times the store asks for the offset.
    QV7SequenceStore store(sequence_, /*withDepth=*/true, QV7SequenceStore::defaultStorers(), [&] {
        ++offsetsTaken;
        return 1700000000.0;
    });
    EXPECT_EQ(store.state(), SequenceStorerState::unprepared);
    const int frames = 12;
    record(store, frames, 1000.5);
    EXPECT_EQ(store.state(), SequenceStorerState::recording);
    // A frame without colour changes nothing: no timestamp, its depth dropped.
    store.store(PixelBuffer(), depthFrame(99), 9999.0);
    // This text becomes the calibration file read back below.
    store.setCameraParameters(R"({"cameraType":"trueDepth"})");
    EXPECT_EQ(finishStore(store), std::nullopt);

    // rgb.mp4: HEVC tagged hvc1 at the target size, time base 1/240, frame n at n / 10 s.
    const std::string probe = test::run(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name,codec_tag_string,width,height,time_base -show_entries packet=pts_time "
        "-of json " +
        test::quoted(sequence_->rgb()));
    auto movie = json::parse(probe);
    ASSERT_EQ(movie["streams"].size(), 1u) << probe;
    EXPECT_EQ(movie["streams"][0]["codec_name"], "hevc");
    EXPECT_EQ(movie["streams"][0]["codec_tag_string"], "hvc1");
    EXPECT_EQ(movie["streams"][0]["width"], kTarget.width);
    EXPECT_EQ(movie["streams"][0]["height"], kTarget.height);
    EXPECT_EQ(movie["streams"][0]["time_base"], "1/240");
    std::vector<double> times;
    for (const auto& packet : movie["packets"])
        times.push_back(std::stod(packet["pts_time"].get<std::string>()));
    // Packets are listed in decode order, so they are sorted to compare presentation times.
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) EXPECT_NEAR(times[i], i * 0.1, 1e-9) << i;

    // depth.zip: one raw DEFLATE stream of every frame's bytes.
    EXPECT_EQ(test::run("python3 -c \"import zlib,sys; d=zlib.decompressobj(-15); "
                        "b=d.decompress(open(sys.argv[1],'rb').read()); print(len(b), d.eof, "
                        "b[0], b[-1])\" " +
                        test::quoted(sequence_->depth())),
              std::to_string(frames * kDepthWidth * kDepthHeight * 2) + " True 0 " +
                  std::to_string(frames - 1) + "\n");

    // first.jpg: the first frame.
    auto first = platform::image::Image::load(sequence_->firstFrame());
    ASSERT_TRUE(first);
    // The preview keeps the colour source size, not the target size.
    EXPECT_EQ(first->width(), kWidth);
    EXPECT_EQ(first->height(), kHeight);

    // timestamps.txt: one shortest line per stored frame.
    const std::string timestamps = test::readFile(sequence_->timestamps());
    // 1000.5 plus the 1700000000 offset gives 1700001000.5, and the next frame, 1/30 s later, is
    // written in its shortest form as 1700001000.5333333.
    EXPECT_TRUE(timestamps.starts_with("1700001000.5\n1700001000.5333333\n")) << timestamps;
    EXPECT_EQ(offsetsTaken, 1);
    EXPECT_EQ(std::count(timestamps.begin(), timestamps.end(), '\n'), frames);

    // The side files, read by Python's json.
    const std::string sides = test::run(
        "python3 -c \"import json,sys; f=[json.load(open(p)) for p in sys.argv[1:]]; "
        "print(f[0], f[1], len(f[2]), f[2][1], len(f[3]), f[4], f[5])\" " +
        test::quoted(sequence_->height()) + " " + test::quoted(sequence_->versionInfo()) + " " +
        test::quoted(sequence_->gyroscope()) + " " + test::quoted(sequence_->accelerometer()) +
        " " + test::quoted(sequence_->thermal()) + " " +
        test::quoted(sequence_->calibrationInfo()));
    EXPECT_EQ(sides,
              "{'height': 182} {'build': '314', 'bundleId': 'org.example.scanner', 'version': "
              "'2.1'} 12 {'timestamp': 1700000100.25, 'x': 0.1, 'y': 0.2, 'z': -0.3} 12 [] "
              "{'cameraType': 'trueDepth'}\n");
}

TEST_F(SequenceStoreTest, ResetDeletesEveryFileAndTheNextRecordingWritesAfresh) {
    QV7SequenceStore store(sequence_, /*withDepth=*/true, QV7SequenceStore::defaultStorers(),
                           keepTimes);
    record(store, 4, 10.0);
    store.setCameraParameters("");
    ASSERT_EQ(finishStore(store), std::nullopt);
    // Ten files, one of them the calibration file written for the empty parameters.
    EXPECT_EQ(sequence_->files().size(), 10u);
    EXPECT_EQ(test::readFile(sequence_->calibrationInfo()), "");

    store.reset();
    EXPECT_TRUE(sequence_->files().empty());
    // Reset keeps the folder itself.
    EXPECT_TRUE(fs::is_directory(sequence_->baseURL()));
    EXPECT_EQ(store.state(), SequenceStorerState::unprepared);
    store.reset();  // an empty folder stays empty
    EXPECT_TRUE(sequence_->files().empty());

    record(store, 3, 20.0);
    ASSERT_EQ(finishStore(store), std::nullopt);
    // No parameters were handed over this time: no file.
    EXPECT_FALSE(fs::exists(sequence_->calibrationInfo()));
    // 20 + 1/30 is written as 20.033333333333335, the shortest text that reads back to the same
    // double.
    EXPECT_EQ(test::readFile(sequence_->timestamps()),
              "20.0\n20.033333333333335\n20.066666666666666\n");
    const std::string packets = test::run(
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
        "-of csv=p=0 " +
        test::quoted(sequence_->rgb()));
    // Only the three frames of the second recording are in the movie.
    EXPECT_EQ(packets, "3\n");
}

TEST_F(SequenceStoreTest, AStoreWithoutFramesReportsTheMissingMovieAndLeavesNoFile) {
    // Never prepared, and prepared by the real storers but given no frame.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        QV7SequenceStore store(sequence_, /*withDepth=*/true, QV7SequenceStore::defaultStorers(),
                               keepTimes);
        // Recording zero frames still prepares the real storers.
        if (prepared) record(store, 0, 1.0);
        store.setCameraParameters("{}");
        EXPECT_EQ(finishStore(store), QV7RecordError::rgbRecordError);
        // Not a single entry, hidden staged movies included.
        EXPECT_TRUE(fs::is_empty(sequence_->baseURL()));
        // Asked again, the same answer and still nothing.
        EXPECT_EQ(finishStore(store), QV7RecordError::rgbRecordError);
        EXPECT_TRUE(fs::is_empty(sequence_->baseURL()));
    }
}

TEST_F(SequenceStoreTest, ASecondFinishKeepsTheFilesOfTheFirst) {
    QV7SequenceStore store(sequence_, /*withDepth=*/true, QV7SequenceStore::defaultStorers(),
                           keepTimes);
    record(store, 3, 5.0);
    ASSERT_EQ(finishStore(store), std::nullopt);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(sequence_->baseURL()))
        before[entry.path().filename().string()] = test::readFile(entry.path());
    // Nine files this time, because no camera parameters were handed over.
    ASSERT_EQ(before.size(), 9u);
    // Late frames and samples (a selector's answer after the stop) change nothing either.
    store.store(colourFrame(7), depthFrame(7), 99.0);
    store.appendGyroscope({1, 2, 3, 99.0});
    // The second finish reports success again without rewriting anything.
    EXPECT_EQ(finishStore(store), std::nullopt);
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(sequence_->baseURL()))
        after[entry.path().filename().string()] = test::readFile(entry.path());
    EXPECT_EQ(after, before);
    EXPECT_EQ(test::readFile(sequence_->timestamps()),
              "5.0\n5.033333333333333\n5.066666666666666\n");
}

// Storers that report what they are told, and count what they get.
struct FakeColour : ImageCameraDataStorer {
    // The outcome this storer reports when it finishes.
    bool ok = true;
    int frames = 0;
    platform::Status prepareToWrite(const fs::path&) override { return {}; }
    // Once frames reaches this count, append refuses.
    int takes = 1 << 30;  // frames it takes before its backlog is full
    bool append(const PixelBuffer&) override {
        if (frames == takes) return false;
        ++frames;
        return true;
    }
    void finish(Completion completion) override {
        // The completion runs on a detached thread, as a real encoder's might, so the store has to
        // join outcomes that arrive from other threads.
        std::thread([completion, ok = ok] { completion(ok, std::nullopt); }).detach();
    }
    void discard() override {}
};
struct FakeDepth : DepthCameraDataStorer {
    bool ok = true;
    int frames = 0;
    platform::Status prepareToWrite(const fs::path&) override { return {}; }
    void append(const PixelBuffer&) override { ++frames; }
    void finish(std::function<void(bool)> completion) override {
        std::thread([completion, ok = ok] { completion(ok); }).detach();
    }
    void discard() override {}
};

TEST_F(SequenceStoreTest, JoinOfTheTwoOutcomes) {
    struct Case {
        bool withDepth;
        bool colourOk;
        bool depthOk;
        std::optional<QV7RecordError> expected;
    };
    const Case cases[] = {
        {true, true, true, std::nullopt},
        {true, false, true, QV7RecordError::rgbRecordError},
        {true, true, false, QV7RecordError::depthRecordError},
        {true, false, false, QV7RecordError::recordError},
        {false, true, false, std::nullopt},
        {false, false, true, QV7RecordError::rgbRecordError},
    };
    for (const auto& c : cases) {
        FakeColour* colour = nullptr;
        FakeDepth* depth = nullptr;
        // The store owns the storers it makes; the raw pointers are kept only to read their
        // counts.
        QV7SequenceStore::StorerFactory factory{[&](ImagePixelType, FrameSize, FrameSize) {
                                                    auto made = std::make_unique<FakeColour>();
                                                    made->ok = c.colourOk;
                                                    colour = made.get();
                                                    return made;
                                                },
                                                [&](FrameSize) {
                                                    auto made = std::make_unique<FakeDepth>();
                                                    made->ok = c.depthOk;
                                                    depth = made.get();
                                                    return made;
                                                }};
        QV7SequenceStore store(sequence_, c.withDepth, factory, keepTimes);
        store.prepare(FrameSize{8, 8}, ImagePixelType::bgra, {8, 8}, {8, 8});
        // This frame has colour only, so depth receives one frame fewer than colour.
        store.store(colourFrame(0), PixelBuffer(), 1.0);  // colour without depth
        store.store(colourFrame(1), depthFrame(1), 2.0);
        EXPECT_EQ(colour->frames, 2);
        if (c.withDepth) {
            EXPECT_EQ(depth->frames, 1);
        }
        EXPECT_EQ(depth == nullptr, !c.withDepth);
        int calls = 0;
        std::promise<std::optional<QV7RecordError>> done;
        store.finish([&](std::optional<QV7RecordError> error) {
            ++calls;
            done.set_value(error);
        });
        // get blocks until the joined outcome arrives.
        EXPECT_EQ(done.get_future().get(), c.expected) << c.withDepth << c.colourOk << c.depthOk;
        std::this_thread::yield();
        // After a yield, the completion has still run only once.
        EXPECT_EQ(calls, 1);
        store.reset();
    }
}

TEST_F(SequenceStoreTest, AFrameTheColourEncoderRefusesIsDroppedWhole) {
    FakeColour* colour = nullptr;
    FakeDepth* depth = nullptr;
    QV7SequenceStore::StorerFactory factory{[&](ImagePixelType, FrameSize, FrameSize) {
                                                auto made = std::make_unique<FakeColour>();
                                                made->takes = 2;
                                                colour = made.get();
                                                return made;
                                            },
                                            [&](FrameSize) {
                                                auto made = std::make_unique<FakeDepth>();
                                                depth = made.get();
                                                return made;
                                            }};
    QV7SequenceStore store(sequence_, /*withDepth=*/true, factory, keepTimes);
    store.prepare(FrameSize{8, 8}, ImagePixelType::bgra, {8, 8}, {8, 8});
    // Only the first two frames are accepted. The other three are dropped whole: their depth is
    // never appended and their timestamps are never written.
    for (int i = 0; i < 5; ++i) store.store(colourFrame(i), depthFrame(i), 1.0 + i);
    EXPECT_EQ(colour->frames, 2);
    EXPECT_EQ(depth->frames, 2);
    EXPECT_EQ(store.droppedFrames(), 3);
    ASSERT_EQ(finishStore(store), std::nullopt);
    EXPECT_EQ(test::readFile(sequence_->timestamps()), "1.0\n2.0\n");
    store.reset();
    // Reset clears the drop count.
    EXPECT_EQ(store.droppedFrames(), 0);
}

TEST_F(SequenceStoreTest, EachRecordingTakesOneOffsetForFramesAndSamplesAlike) {
    double offset = 1000.0;
    QV7SequenceStore::StorerFactory factory{
        [](ImagePixelType, FrameSize, FrameSize) { return std::make_unique<FakeColour>(); },
        [](FrameSize) { return std::make_unique<FakeDepth>(); }};
    // The clocks drift apart by a second each time they are compared.
    QV7SequenceStore store(sequence_, /*withDepth=*/false, factory, [&] { return offset++; });
    for (const double first : {5.0, 7.0}) {
        store.prepare(std::nullopt, ImagePixelType::bgra, {8, 8}, {8, 8});
        // A sample that comes before the first frame still gets this recording's offset.
        store.appendGyroscope({0, 0, 0, first - 0.5});  // a sample before the first frame
        store.store(colourFrame(0), PixelBuffer(), first);
        store.appendAccelerometer({0, 0, 0, first + 0.25});
        store.store(colourFrame(1), PixelBuffer(), first + 0.5);
        // Thermal records are not offset.
        store.appendThermal({"FAIR", 1700000000.5});  // already seconds since 1970
        ASSERT_EQ(finishStore(store), std::nullopt);
        // The offset used for this recording: 1000 the first time through and 1001 the second.
        const double taken = offset - 1;
        EXPECT_EQ(test::readFile(sequence_->timestamps()),
                  test::run("python3 -c \"print(repr(" + std::to_string(first + taken) +
                            "));print(repr(" + std::to_string(first + 0.5 + taken) + "))\""));
        const json gyroscope = json::parse(test::readFile(sequence_->gyroscope()));
        const json accelerometer = json::parse(test::readFile(sequence_->accelerometer()));
        EXPECT_EQ(gyroscope[0]["timestamp"], first - 0.5 + taken);
        EXPECT_EQ(accelerometer[0]["timestamp"], first + 0.25 + taken);
        EXPECT_EQ(json::parse(test::readFile(sequence_->thermal()))[0]["timestamp"], 1700000000.5);
        store.reset();  // the next recording compares the clocks again
    }
    // Exactly two offsets were taken, one for each recording.
    EXPECT_EQ(offset, 1002.0);
}

}  // namespace
}  // namespace qv7
