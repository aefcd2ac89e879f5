// ctest-label: recorder
// The two storers on their own: the depth stream's format, large frames and write failures;
// the colour movie's finish without a movie and its bit rate; recordings thrown away.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <random>

#include "platform/dispatch/queue.h"
#include "recorder/ScanStorage/depth_data_storage.h"
#include "recorder/ScanStorage/rgb_data_storage.h"
#include "recorder_doubles.h"
#include "recorder_fixture.h"
#include "tests/support/progress_wait.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;

// Inflates a raw DEFLATE file with Python's zlib; prints the length, whether the stream
// ended, and the SHA-256 of the content.
std::string inflate(const fs::path& file) {
    return test::run(
        "python3 -c \"import zlib,sys,hashlib; d=zlib.decompressobj(-15); "
        "b=d.decompress(open(sys.argv[1],'rb').read()); "
        "print(len(b), d.eof, hashlib.sha256(b).hexdigest())\" " +
        test::quoted(file));
}

std::string sha256(const std::string& bytes, const fs::path& scratch) {
    test::writeFile(scratch, bytes);
    return test::run(
        "python3 -c \"import sys,hashlib; "
        "print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())\" " +
        test::quoted(scratch));
}

// Blocks until the storage calls back. If the callback never runs, this call waits forever; if it
// runs twice, the second set_value throws std::future_error.
bool finishDepth(DepthDataStorage& storage) {
    std::promise<bool> done;
    storage.finish([&](bool ok) { done.set_value(ok); });
    return done.get_future().get();
}

class StorersTest : public test::RecorderTest {};

// The frames are 64×48 float32, 4 bytes a pixel, so the expected inflated length is 5 × 64 × 48 ×
// 4 = 61440. Python's output ends in a newline, and so does the hash from sha256(), so the two
// whole strings are compared, stream end flag included.
TEST_F(StorersTest, DepthStreamHoldsEveryFrameEvenWhenItDoesNotCompress) {
    // 32-bit noise does not shrink, so each frame's output overflows the 2-byte-a-pixel buffer.
    const int width = 64, height = 48, frames = 5;
    DepthDataStorage storage(FrameSize{width, height});
    const fs::path file = documents() / "depth.zip";
    ASSERT_TRUE(storage.prepareToWrite(file).ok());
    // The fixed seed makes the noise, and so the expected hash, the same on every run.
    std::mt19937 random(7);
    std::string all;
    for (int i = 0; i < frames; ++i) {
        auto frame = PixelBuffer::create(width, height, PixelFormat::depthFloat32);
        for (int row = 0; row < height; ++row) {
            uint8_t* line = frame.baseAddress() + frame.bytesPerRow() * row;
            // The whole row is filled, including any padding beyond width × 4, and the whole row
            // is also appended to `all`. The hash therefore covers exactly the bytes handed to
            // append.
            for (size_t b = 0; b < frame.bytesPerRow(); ++b)
                line[b] = static_cast<uint8_t>(random());
        }
        all.append(reinterpret_cast<const char*>(frame.baseAddress()),
                   frame.bytesPerRow() * static_cast<size_t>(height));
        storage.append(frame);
    }
    ASSERT_TRUE(finishDepth(storage));
    const std::string expected = std::to_string(frames * width * height * 4) + " True " +
                                 sha256(all, documents() / "expected.bin");
    EXPECT_EQ(inflate(file), expected);
}

// Only the length and the end flag are compared here; the hash is cut off by substr.
TEST_F(StorersTest, AnEmptyRecordingIsACompleteEmptyStreamAndASecondStreamIsIndependent) {
    DepthDataStorage storage(FrameSize{8, 8});
    ASSERT_TRUE(storage.prepareToWrite(documents() / "first.zip").ok());
    ASSERT_TRUE(finishDepth(storage));
    // A storage finished with no frames must still yield a complete stream that inflates to zero
    // bytes.
    EXPECT_EQ(inflate(documents() / "first.zip").substr(0, 7), "0 True ");

    ASSERT_TRUE(storage.prepareToWrite(documents() / "second.zip").ok());
    storage.append(PixelBuffer::create(8, 8, PixelFormat::depthFloat16));
    ASSERT_TRUE(finishDepth(storage));
    // One 8×8 float16 frame is 8 × 8 × 2 = 128 bytes.
    EXPECT_EQ(inflate(documents() / "second.zip").substr(0, 9), "128 True ");
    // Re-reading the first file checks that preparing a second stream did not touch it.
    EXPECT_EQ(inflate(documents() / "first.zip").substr(0, 7), "0 True ");
}

// Each case below must end with finish reporting false rather than the process stopping.
TEST_F(StorersTest, DepthFailuresAreReportedByFinishNotByStoppingTheHost) {
    DepthDataStorage neverPrepared(FrameSize{8, 8});
    // Finish without any prepareToWrite still calls back, with false.
    EXPECT_FALSE(finishDepth(neverPrepared));

    DepthDataStorage noFolder(FrameSize{8, 8});
    EXPECT_FALSE(noFolder.prepareToWrite(documents() / "missing" / "depth.zip").ok());
    noFolder.append(PixelBuffer::create(8, 8, PixelFormat::depthFloat16));  // dropped
    EXPECT_FALSE(finishDepth(noFolder));

    // Writes to /dev/full fail as if the disk were full. The case is skipped where that device
    // does not exist.
    if (fs::exists("/dev/full")) {
        DepthDataStorage fullDisk(FrameSize{64, 64});
        // Opening succeeds, so the failure can only appear later, when the compressed bytes are
        // written.
        ASSERT_TRUE(fullDisk.prepareToWrite("/dev/full").ok());
        // Four 64×64 float32 frames give 4 × 16384 bytes, enough input to force writes that fail.
        for (int i = 0; i < 4; ++i)
            fullDisk.append(PixelBuffer::create(64, 64, PixelFormat::depthFloat32));
        EXPECT_FALSE(finishDepth(fullDisk));
    }
}

// With no prepareToWrite, finish calls back with ok false and an error present.
TEST_F(StorersTest, ColourFinishWithoutAMovieReportsAnError) {
    RGBDataStorage storage(ImagePixelType::bgra, {64, 64}, {64, 64});
    std::promise<std::pair<bool, bool>> done;
    storage.finish([&](bool ok, std::optional<platform::Error> error) {
        done.set_value({ok, error.has_value()});
    });
    EXPECT_EQ(done.get_future().get(), (std::pair{false, true}));

    RGBDataStorage noFolder(ImagePixelType::bgra, {64, 64}, {64, 64});
    EXPECT_FALSE(noFolder.prepareToWrite(documents() / "missing" / "rgb.mp4").ok());
}

TEST_F(StorersTest, AColourEncoderThatFallsBehindRefusesFramesBeyondItsBacklog) {
    // The encoder held shut until every frame was offered: it takes none of them meanwhile,
    // as one far behind its appends would.
    constexpr int kBacklog = 3, kOffered = 60;
    // This private serial queue is passed to the storage as its encoder queue. The first task put
    // on it blocks on the gate, so nothing queued behind it runs until the gate opens.
    auto queue = platform::dispatch::makeSerialQueue("held colour encoder");
    RGBDataStorage storage(ImagePixelType::bgra, {48, 64}, {48, 64}, RGBDataStorage::kDefaultPreset,
                           kBacklog, queue);
    test::Gate gate;
    queue->async([&gate] { gate.wait(); });
    EXPECT_TRUE(storage.prepareToWrite(documents() / "rgb.mp4").ok());
    auto frame = PixelBuffer::create(48, 64, PixelFormat::bgra32);
    std::memset(frame.baseAddress(), 90, frame.bytesPerRow() * 64);
    int accepted = 0;
    // append returns a bool that is summed as 0 or 1. With the encoder held, the first kBacklog
    // (3) appends are taken and the other 57 are refused.
    for (int i = 0; i < kOffered; ++i) accepted += storage.append(frame);
    // The gate is opened only after every frame has been offered, so none could be drained in the
    // meantime.
    gate.open();
    EXPECT_EQ(accepted, kBacklog);
    std::promise<bool> done;
    storage.finish([&](bool ok, std::optional<platform::Error>) { done.set_value(ok); });
    // finish reports success only after the held queue has run and the accepted frames are
    // encoded.
    ASSERT_TRUE(done.get_future().get());
    // Every accepted frame is in the movie, and only those.
    EXPECT_EQ(storage.count(), accepted);
    // ffprobe counts the packets of the first video stream and prints the count followed by a
    // newline.
    EXPECT_EQ(test::run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_read_packets -of csv=p=0 " +
                        test::quoted(documents() / "rgb.mp4")),
              std::to_string(accepted) + "\n");
}

TEST_F(StorersTest, ARecordingThrownAwayIsNotEncodedAndTheNextOneDoesNotWaitForIt) {
    // Both encoders held shut, so that every frame below waits for them.
    auto colourQueue = platform::dispatch::makeSerialQueue("held colour encoder");
    auto depthQueue = platform::dispatch::makeSerialQueue("held depth encoder");
    RGBDataStorage colour(ImagePixelType::bgra, {64, 64}, {64, 64}, RGBDataStorage::kDefaultPreset,
                          RGBDataStorage::kDefaultMaxBacklog, colourQueue);
    DepthDataStorage depth(FrameSize{8, 8}, depthQueue);
    test::Gate gate;
    colourQueue->async([&gate] { gate.wait(); });
    depthQueue->async([&gate] { gate.wait(); });
    auto picture = PixelBuffer::create(64, 64, PixelFormat::bgra32);
    std::memset(picture.baseAddress(), 90, picture.bytesPerRow() * 64);
    const auto depthMap = PixelBuffer::create(8, 8, PixelFormat::depthFloat16);

    // A recording thrown away, once by discard (a cancel) and once by preparing anew before
    // its finish; then the one that is kept. None of these calls waits for the encoders.
    std::atomic<int> made{0};  // calls that returned
    // The calls run on another thread, so the test thread can watch their progress while both
    // encoder queues stay blocked. The steps add up to made = 30: 12 for "discarded", 10 for
    // "replaced", 8 for "kept".
    auto calls = std::async(std::launch::async, [&] {
        for (const char* name : {"discarded", "replaced", "kept"}) {
            const std::string stem = name;
            EXPECT_TRUE(colour.prepareToWrite(documents() / (stem + ".mp4")).ok());
            EXPECT_TRUE(depth.prepareToWrite(documents() / (stem + ".zip")).ok());
            made += 2;
            // "kept" gets 3 frames and the others 4, so a count of 3 can only come from the kept
            // recording.
            for (int i = 0; i < (stem == "kept" ? 3 : 4); ++i) {
                EXPECT_TRUE(colour.append(picture));
                depth.append(depthMap);
                made += 2;
            }
            if (stem == "discarded") {
                colour.discard();
                depth.discard();
                made += 2;
            }
        }
    });
    // The first lambda reports whether the calls have returned; the second gives made, the count
    // of calls so far.
    const bool returned = korvane::test::waitWhileAdvancing(
        [&] { return calls.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        [&] { return made.load(); });
    // The gate is opened whatever the result, so calls.get() below cannot block for ever on the
    // held queues.
    gate.open();
    calls.get();
    EXPECT_TRUE(returned) << "a preparation waited for the encoders";

    std::promise<bool> colourDone, depthDone;
    colour.finish([&](bool ok, std::optional<platform::Error>) { colourDone.set_value(ok); });
    depth.finish([&](bool ok) { depthDone.set_value(ok); });
    ASSERT_TRUE(colourDone.get_future().get());
    ASSERT_TRUE(depthDone.get_future().get());
    // Only the kept recording's three frames reach the encoder; the seven appended to the
    // recordings thrown away are not encoded.
    EXPECT_EQ(colour.encoded(), 3);
    EXPECT_EQ(test::run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_read_packets -of csv=p=0 " +
                        test::quoted(documents() / "kept.mp4")),
              "3\n");
    // 3 frames × 128 bytes = 384.
    EXPECT_EQ(inflate(documents() / "kept.zip").substr(0, 9), "384 True ");
    // The movies thrown away left nothing; the streams kept their files (the sequence store
    // deletes them), with nothing compressed into them.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(documents()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"discarded.zip", "kept.mp4", "kept.zip", "replaced.zip"}));
    // The depth files of the recordings thrown away exist but are empty.
    EXPECT_EQ(fs::file_size(documents() / "discarded.zip"), 0u);
    EXPECT_EQ(fs::file_size(documents() / "replaced.zip"), 0u);
}

// The expected values grow linearly with width: 8388608 × width / 1920. Width 100 gives 436906.67,
// which is truncated to 436906. Width 1080.9 gives the same result as 1080, which fits the
// fraction being dropped before scaling.
TEST(ColourBitRateTest, FollowsTheTargetWidth) {
    EXPECT_EQ(RGBDataStorage::averageBitRate(1920), 8388608);
    EXPECT_EQ(RGBDataStorage::averageBitRate(1440), 6291456);
    EXPECT_EQ(RGBDataStorage::averageBitRate(1080), 4718592);
    EXPECT_EQ(RGBDataStorage::averageBitRate(1080.9), 4718592);
    EXPECT_EQ(RGBDataStorage::averageBitRate(100), 436906);
}

}  // namespace
}  // namespace qv7
