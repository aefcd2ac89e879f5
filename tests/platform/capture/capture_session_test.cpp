// ctest-label: capture
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/depth_conversion.h"
#include "platform/capture/device.h"
#include "platform/capture/frame_conversion.h"
#include "platform/capture/scripted_source.h"
#include "platform/capture/session.h"
#include "platform/capture/v4l2_source.h"
#include "platform/capture/video_file_source.h"
#include "platform/image/image.h"
#include "tests/support/fake_v4l2_device.h"
#include "tests/support/temp_home.h"

namespace platform::capture {
namespace {

TEST(DeviceProfiles, ReadTheSettingsFormAndRefuseBadOnes) {
    auto profile = deviceProfileFromJson(nlohmann::json::parse(R"({
      "id": "cam", "name": "Desk camera", "source": "v4l2", "path": "/dev/video0", "position": "front",
      "type": "builtInWideAngleCamera", "width": 1280, "height": 720,
      "intrinsicMatrix": [[1000, 0, 0], [0, 1000, 0], [640, 360, 1]]})"));
    ASSERT_TRUE(profile.ok()) << profile.error();
    EXPECT_EQ(profile->position, Position::front);
    EXPECT_EQ(profile->width, 1280);
    ASSERT_TRUE(profile->intrinsicMatrix);
    // The JSON lists the matrix by columns, so the third inner array, which starts with 640,
    // becomes columns[2].
    EXPECT_EQ(profile->intrinsicMatrix->columns[2][0], 640.0f);
    // The form has no depthCalibration key, so the profile carries none; the later tests show that
    // this means the device has no depth connection.
    EXPECT_FALSE(profile->depthCalibration);

    // Each form is refused for a different reason: a missing id, an unknown source, an unknown
    // position, an unknown type, a matrix that is not three by three, and a depth calibration that
    // has only pixelSize.
    const char* bad[] = {
        R"({"source": "v4l2"})",
        R"({"id": "a", "source": "network"})",
        R"({"id": "a", "source": "scripted", "position": "side"})",
        R"({"id": "a", "source": "scripted", "type": "lidar"})",
        R"({"id": "a", "source": "scripted", "intrinsicMatrix": [[1, 0], [0, 1]]})",
        R"({"id": "a", "source": "scripted", "depthCalibration": {"pixelSize": 1}})",
    };
    for (const char* json : bad)
        EXPECT_FALSE(deviceProfileFromJson(nlohmann::json::parse(json)).ok()) << json;
}

TEST(DeviceProfiles, MissingBackendsAreReportedNotInvented) {
    // The registry is shared across the whole process, so the test empties it first and is not
    // affected by devices another test left behind.
    DeviceRegistry::shared().removeAll();
    auto errors = DeviceRegistry::shared().loadProfiles(nlohmann::json::parse(R"([
      {"id": "gone", "source": "v4l2", "path": "/dev/video-does-not-exist"},
      {"id": "film", "source": "videoFile", "path": "/nonexistent/clip.mp4"},
      {"id": "broken"}])"));
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_TRUE(DeviceRegistry::shared().devices().empty());
}

TEST(DeviceDiscovery, FollowsTheOrderOfTheKindsAskedFor) {
    DeviceRegistry::shared().removeAll();
    // Registers a scripted device that has only a position and a type, which is all discovery
    // filters on.
    auto add = [](const std::string& id, Position position, DeviceType type) {
        DeviceProfile profile;
        profile.uniqueID = id;
        profile.position = position;
        profile.deviceType = type;
        profile.source = "scripted";
        DeviceRegistry::shared().add(
            std::make_shared<CaptureDevice>(profile, std::make_shared<ScriptedSource>()));
    };
    add("wide-back", Position::back, DeviceType::builtInWideAngleCamera);
    add("dual-back", Position::back, DeviceType::builtInDualCamera);
    add("wide-front", Position::front, DeviceType::builtInWideAngleCamera);
    // The back-position filter drops wide-front, and no TrueDepth camera is registered, so that
    // kind adds nothing to the result.
    auto back = discoverDevices({DeviceType::builtInTrueDepthCamera,
                                 DeviceType::builtInWideAngleCamera, DeviceType::builtInDualCamera},
                                MediaType::video, Position::back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->uniqueID(), "wide-back");
    EXPECT_EQ(back[1]->uniqueID(), "dual-back");
    // Position::unspecified matches either side, so both wide-angle cameras are found.
    EXPECT_EQ(discoverDevices({DeviceType::builtInWideAngleCamera}, MediaType::video,
                              Position::unspecified)
                  .size(),
              2u);
    EXPECT_TRUE(
        discoverDevices({DeviceType::builtInTrueDepthCamera}, MediaType::video, Position::front)
            .empty());
    // A video camera is not offered when audio is asked for.
    EXPECT_TRUE(
        discoverDevices({DeviceType::builtInWideAngleCamera}, MediaType::audio, Position::back)
            .empty());
    // Empties the shared registry again so that later tests start without these devices.
    DeviceRegistry::shared().removeAll();
}

// Receives collections on its queue.
class Collector : public DataOutputSynchronizerDelegate {
  public:
    // Runs on the queue given to setDelegate. It records the collection and whether it really ran
    // on that queue, then wakes waitFor.
    void dataOutputSynchronizer(DataOutputSynchronizer&,
                                const SynchronizedDataCollection& collection) override {
        std::lock_guard lock(mutex_);
        collections.push_back(collection);
        onQueue = dispatch::currentQueue() == queue.get();
        changed_.notify_all();
    }
    // Waits at most five seconds for at least count collections and returns false on a timeout, so
    // a missing delivery fails the test instead of hanging it.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return collections.size() >= count; });
    }
    // A serial queue, so delegate calls never overlap, and the test can wait for the calls to
    // drain with sync.
    dispatch::QueuePtr queue = dispatch::makeSerialQueue("collector");
    std::vector<SynchronizedDataCollection> collections;
    bool onQueue = false;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

TEST(CaptureSession, JoinsColourAndDepthAndLeavesDepthOutWithoutADepthCamera) {
    DeviceProfile profile;
    profile.uniqueID = "depth-cam";
    profile.source = "scripted";
    // Any depth calibration, even a default one, gives the device depth, which in turn gives the
    // depth output a connection below.
    profile.depthCalibration = CameraCalibrationData{};
    auto source = std::make_shared<ScriptedSource>();
    auto device = std::make_shared<CaptureDevice>(profile, source);
    auto session = CaptureSession::make();
    auto video = std::make_shared<VideoDataOutput>();
    auto depth = std::make_shared<DepthDataOutput>();
    auto input = DeviceInput::make(device);
    ASSERT_TRUE(input.ok());
    session->addInput(*input);
    // An input that is already in the session cannot be added a second time.
    EXPECT_FALSE(session->canAddInput(*input));
    session->addOutput(video);
    session->addOutput(depth);
    // A second video output is refused once the session already has one.
    EXPECT_FALSE(session->canAddOutput(std::make_shared<VideoDataOutput>()));
    ASSERT_TRUE(depth->connection(MediaType::depthData));
    // The profile has no intrinsic matrix, so the video connection does not offer to deliver one.
    EXPECT_FALSE(video->connection(MediaType::video)->isCameraIntrinsicMatrixDeliverySupported());

    auto collector = std::make_shared<Collector>();
    // Groups the two outputs' data for each frame and hands each group to the delegate on the
    // collector's queue.
    auto synchronizer = DataOutputSynchronizer::make({video, depth});
    synchronizer->setDelegate(collector, collector->queue);
    session->startRunning();
    ASSERT_TRUE(source->isRunning());

    Frame frame;
    frame.image = ScriptedSource::solidFrame(4, 2, {1, 2, 3, 255}, {9, 9, 9, 255});
    // Depth of 1.5 at every pixel of a 4x2 map, the same size as the colour frame.
    frame.depth = ScriptedSource::flatDepth(4, 2, 1.5f);
    ASSERT_TRUE(source->push(frame));
    ASSERT_TRUE(collector->waitFor(1));
    // An empty task run with sync on the serial queue returns only after the delegate call has
    // finished. After that, collections and onQueue can be read here without the lock.
    collector->queue->sync([] {});
    EXPECT_TRUE(collector->onQueue);
    const auto& collection = collector->collections[0];
    EXPECT_EQ(collection.count(), 2u);
    // Looks up the entry that belongs to the depth output; it holds depth data, one of the
    // variant's alternatives.
    const auto* depthData = std::get_if<SynchronizedDepthData>(collection.synchronizedData(*depth));
    ASSERT_TRUE(depthData);
    // The calibration from the profile travels with the depth sample.
    EXPECT_TRUE(depthData->depthData.cameraCalibrationData);
    // Converted to 32-bit floats so the fourth pixel can be read directly and compared with 1.5.
    auto single = depthData->depthData.converting(image::PixelFormat::depthFloat32);
    ASSERT_TRUE(single);
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(single->depthDataMap->baseAddress())[3], 1.5f);

    // A frame without depth yields a collection of colour alone.
    Frame colourOnly;
    colourOnly.image = ScriptedSource::solidFrame(4, 2, {1, 2, 3, 255}, {9, 9, 9, 255});
    ASSERT_TRUE(source->push(colourOnly));
    ASSERT_TRUE(collector->waitFor(2));
    collector->queue->sync([] {});
    // With no depth in the frame, only the video output contributes, so the collection holds one
    // item.
    EXPECT_EQ(collector->collections[1].count(), 1u);

    session->stopRunning();
    EXPECT_FALSE(source->isRunning());
    // Once the session has stopped, the source refuses further frames.
    EXPECT_FALSE(source->push(frame));
}

// A queue that holds whoever hands it a task until the test opens it; the tasks are dropped.
// Put behind a synchroniser, it keeps a source's thread inside the session's frame handling.
class GateQueue : public dispatch::Queue {
  public:
    GateQueue() : Queue("gate") {}
    // Counts the caller and blocks it until open() is called. The task is discarded, so no
    // delegate work ever runs.
    void async(dispatch::Task) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Always reports false, so the synchroniser never treats its caller as already running on this
    // queue.
    bool isCurrent() const override { return false; }
    bool waitUntilEntered() {
        std::unique_lock lock(mutex_);
        // Gives up after ten seconds, so a source that never delivers a frame fails the test.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// Polls until `done` holds, for at most ten seconds.
bool eventually(const std::function<bool()>& done) {
    // Checks done() every millisecond until it holds or the deadline passes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Three 32x24 frames a tenth of a second apart.
std::filesystem::path writeClip(const korvane::test::TempHome& home) {
    const auto clip = home.root() / "clip.mkv";
    // The lavfi testsrc makes 32x24 frames at ten per second, 0.3 seconds yields three of them,
    // and ffv1 encodes them losslessly.
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.3 -c:v ffv1 '" +
        clip.string() + "'";
    // Returns an empty path when ffmpeg fails, which the caller asserts against.
    return std::system(command.c_str()) == 0 ? clip : std::filesystem::path();
}

// The app's screen goes while a frame is on its way: the session's frame handling holds the
// session, and the other owners let go, so the last owner is the source's own thread. The
// session and, when nobody else keeps the camera, the source end there: the thread delivers
// nothing more and ends once the frame handling returns.
TEST(CaptureSession, LetGoWhileItsSourceDeliversItEndsOnTheSourcesThread) {
    korvane::test::TempHome home;
    const auto clip = writeClip(home);
    ASSERT_FALSE(clip.empty());

    // A source, how to make it hand over a frame once started, and whether the thread that
    // handed it over has ended and let go of what it held.
    struct Delivering {
        std::shared_ptr<FrameSource> source;
        std::function<void()> deliver;
        std::function<bool()> threadEnded;
    };
    struct Kind {
        const char* name;
        std::function<Delivering()> make;
    };
    const Kind kinds[] = {
        {"video file",
         [&] {
             auto clock = std::make_shared<FrameClock>();  // the frame at 0 goes at once
             auto source = makeVideoFileSource(clip.string(), clock);
             EXPECT_TRUE(source.ok()) << source.error();
             if (!source.ok()) return Delivering{};
             // The clock's owners: the test, the source while it lives, the playing thread.
             std::weak_ptr<FrameSource> made = *source;
             return Delivering{
                 *source, [] {},
                 [clock, made] { return clock.use_count() == (made.expired() ? 1 : 2); }};
         }},
        {"V4L2 camera",
         [] {
             auto camera = std::make_shared<korvane::test::FakeV4L2Device>(
                 "/dev/video7", std::vector<std::pair<int, int>>{{8, 4}});
             auto source = makeV4L2Source("/dev/video7", 8, 4, camera);
             EXPECT_TRUE(source.ok()) << source.error();
             // deliver hands over three buffers; the reading thread has ended once the fake camera
             // has no node left open.
             return Delivering{source.ok() ? *source : nullptr, [camera] { camera->deliver(3); },
                               [camera] { return camera->openNodes() == 0; }};
         }},
        {"scripted",
         [] {
             auto source = std::make_shared<ScriptedSource>();
             // Shared so that deliver and threadEnded work on the same thread object.
             auto pusher = std::make_shared<std::thread>();
             std::weak_ptr<ScriptedSource> weak = source;
             return Delivering{source,
                               [pusher, weak] {
                                   *pusher = std::thread([pushing = weak.lock()] {
                                       Frame frame;
                                       frame.image = ScriptedSource::solidFrame(
                                           4, 2, {1, 2, 3, 255}, {9, 9, 9, 255});
                                       pushing->push(std::move(frame));
                                   });
                               },
                               [pusher] {
                                   // Joining guarantees the pushing thread is over and its
                                   // reference released, so the check can always report true.
                                   if (pusher->joinable()) pusher->join();
                                   return true;
                               }};
         }},
    };
    for (const Kind& kind : kinds) {
        // Each kind runs twice, once with the test still holding the device and once without it,
        // to show whether the source outlives the session.
        for (const bool cameraKept : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) +
                         (cameraKept ? ", the camera still known" : ", the camera let go too"));
            Delivering delivering = kind.make();
            ASSERT_TRUE(delivering.source);
            DeviceProfile profile;
            profile.uniqueID = "going";
            profile.source = "scripted";
            // The profile only names "scripted"; the frames come from whichever source this kind
            // made.
            auto device = std::make_shared<CaptureDevice>(profile, delivering.source);
            std::weak_ptr<FrameSource> weakSource = delivering.source;
            // Dropping the test's reference leaves the device as the source's only outside owner.
            delivering.source.reset();
            auto session = CaptureSession::make();
            std::weak_ptr<CaptureSession> weakSession = session;
            auto video = std::make_shared<VideoDataOutput>();
            session->addInput(*DeviceInput::make(device));
            session->addOutput(video);
            auto synchronizer = DataOutputSynchronizer::make({video});
            auto gate = std::make_shared<GateQueue>();
            // There is no delegate, only the gate: handing a collection to the gate blocks the
            // source's thread inside the frame handling.
            synchronizer->setDelegate({}, gate);
            session->startRunning();
            delivering.deliver();
            // From here the source's thread is stuck at the gate, in the middle of the session's
            // frame handling.
            ASSERT_TRUE(gate->waitUntilEntered());

            // Every outside owner lets go. Only the frame handling, which is blocked on the
            // source's thread, still keeps the session alive.
            synchronizer.reset();
            video.reset();
            session.reset();
            if (!cameraKept) device.reset();
            EXPECT_FALSE(weakSession.expired()) << "the frame handling holds the session";
            // Letting the thread return ends the last hold on the session. If the device was
            // dropped too, the device and source end with it.
            gate->open();

            EXPECT_TRUE(eventually([&] { return weakSession.expired(); }));
            EXPECT_TRUE(eventually([&] { return delivering.threadEnded(); }));
            // The source survives only while the test still holds the device.
            EXPECT_EQ(weakSource.expired(), !cameraKept);
            // Exactly one hand-off happened, so nothing more was delivered once the session had
            // ended.
            EXPECT_EQ(gate->entered(), 1);
        }
    }
}

TEST(CaptureSession, AWideAngleCameraHasNoDepthConnection) {
    DeviceProfile profile;
    profile.uniqueID = "plain";
    profile.source = "scripted";
    auto session = CaptureSession::make();
    auto depth = std::make_shared<DepthDataOutput>();
    session->addInput(*DeviceInput::make(
        std::make_shared<CaptureDevice>(profile, std::make_shared<ScriptedSource>())));
    session->addOutput(depth);
    // The profile has no depth calibration, so the depth output gets no connection.
    EXPECT_FALSE(depth->connection(MediaType::depthData));
    // Making an input needs a device; null is refused.
    EXPECT_FALSE(DeviceInput::make(nullptr).ok());
}

TEST(FrameConversion, YuyvAndMotionJpegBecomeBgra) {
    // Two grey pixels of luma 128 and neutral chroma.
    const uint8_t yuyv[] = {128, 128, 128, 128};
    // Width 2, height 1 and 4 bytes per row. YUYV stores two pixels in four bytes, and the pair
    // shares one chroma sample.
    auto grey = bgraFromYUYV(yuyv, sizeof yuyv, 2, 1, 4);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->format(), image::PixelFormat::bgra32);
    // Luma 128 with neutral chroma becomes grey near 128, with room for rounding; byte 3 is opaque
    // alpha.
    EXPECT_NEAR(grey->baseAddress()[0], 128, 2);
    EXPECT_EQ(grey->baseAddress()[3], 255);
    // Four pixels need eight bytes, but only four are given.
    EXPECT_FALSE(bgraFromYUYV(yuyv, sizeof yuyv, 4, 1, 8));  // shorter than the frame
    EXPECT_FALSE(bgraFromYUYV(yuyv, sizeof yuyv, 3, 1, 6));  // odd width

    std::vector<uint8_t> bluePixels;
    // 128 RGBA pixels of pure blue. In the BGRA result, byte 0 is blue, and the margin above 240
    // allows for JPEG loss.
    for (int i = 0; i < 16 * 8; ++i) bluePixels.insert(bluePixels.end(), {0, 0, 255, 255});
    auto blue = image::Image::fromPixels(image::Image::Layout::rgba8, 16, 8, bluePixels,
                                         image::ColorSpace::deviceRGB);
    auto jpeg = blue->encodeJPEG(95);
    ASSERT_TRUE(jpeg);
    auto decoded = bgraFromMJPEG(jpeg->data(), jpeg->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 16);
    EXPECT_GT(decoded->baseAddress()[0], 240);
    // Only the first ten bytes of the JPEG are given; truncated data does not decode.
    EXPECT_FALSE(bgraFromMJPEG(jpeg->data(), 10));
}

TEST(DepthConversion, RefusesNonDepthFormats) {
    auto colour = image::PixelBuffer::create(2, 2, image::PixelFormat::bgra32);
    // Colour input is refused, and below, so is a colour target for depth input.
    EXPECT_FALSE(convertDepth(*colour, image::PixelFormat::depthFloat16));
    auto depth = ScriptedSource::flatDepth(2, 2, 0.5f);
    EXPECT_FALSE(convertDepth(*depth, image::PixelFormat::bgra32));
}

// The one float-to-half conversion: binary16 bit patterns, rounded to the nearest, infinity
// beyond the range, NaN kept (a depth map's "no depth" must not become "infinitely far").
TEST(DepthConversion, HalfFloatsFromFloats) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {1.5f, 0x3E00},
        {65504.0f, 0x7BFF},
        {1e6f, 0x7C00},
        {-1e6f, 0xFC00},
        {1.0009765625f, 0x3C01},    // the next half after 1
        {1.00048828125f, 0x3C00},   // half-way: to the even one
        {1.000732421875f, 0x3C01},  // above half-way: up
        {5.9604645e-8f, 0x0001},    // the smallest subnormal half
    };
    std::vector<float> values;
    for (const auto& c : cases) values.push_back(c.value);
    // NaN goes last, after all the cases, so its result is halves.back().
    values.push_back(std::numeric_limits<float>::quiet_NaN());
    // Filled with 0xFFFF so that any entry the conversion skipped would show.
    std::vector<uint16_t> halves(values.size(), 0xFFFF);
    halfFloatsFromFloats(values.data(), halves.data(), values.size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(halves[i], cases[i].half) << "value " << cases[i].value;
    const uint16_t nan = halves.back();
    // A NaN keeps the exponent bits all ones and a non-zero mantissa; infinity would have a zero
    // mantissa.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0) << "NaN became infinity";

    // A row of nothing writes nothing.
    uint16_t untouched = 0x1234;
    halfFloatsFromFloats(values.data(), &untouched, 0);
    EXPECT_EQ(untouched, 0x1234);
}

TEST(V4L2Source, AMissingNodeIsAnError) {
    auto source = makeV4L2Source("/dev/video-none", 640, 480);
    ASSERT_FALSE(source.ok());
    // The error names its domain, so callers can tell a camera failure apart from other failures.
    EXPECT_EQ(source.error().domain, "v4l2");
}

TEST(VideoFileSource, DecodesAndLoopsAFile) {
    korvane::test::TempHome home;
    const auto clip = home.root() / "clip.mkv";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.3 -c:v ffv1 '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Unpaced: frames are handed over as fast as they decode, and the file loops.
    auto source = makeVideoFileSource(clip.string(), VideoFilePacing::unpaced);
    ASSERT_TRUE(source.ok()) << source.error();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> frames;
    ASSERT_TRUE((*source)
                    ->start([&](Frame frame) {
                        std::lock_guard lock(mutex);
                        // Keeps eight frames, more than the three in the file, so the list spans
                        // at least two rounds of the loop.
                        if (frames.size() < 8) frames.push_back(std::move(frame));
                        changed.notify_all();
                    })
                    .ok());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() >= 8; }));
    }
    (*source)->stop();
    // Three frames in the file; the fourth starts the second round, later in time.
    EXPECT_EQ(frames[0].image->width(), 32);
    EXPECT_EQ(frames[0].image->format(), image::PixelFormat::bgra32);
    // Times keep rising across the loop, so a new round is shifted later instead of starting again
    // at 0.
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].presentationTime.seconds(), frames[i - 1].presentationTime.seconds())
            << i;
    }
    // A missing file fails when the source is made, not when it starts.
    EXPECT_FALSE(makeVideoFileSource((home.root() / "none.mp4").string()).ok());
}

// A test's clock lets frames through only up to its time, across the loop, and a source
// waiting on it still stops.
TEST(VideoFileSource, AFrameClockHandsOverFramesUpToItsTime) {
    korvane::test::TempHome home;
    const auto clip = home.root() / "clip.mkv";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.3 -c:v ffv1 '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto clock = std::make_shared<FrameClock>();
    auto source = makeVideoFileSource(clip.string(), clock);
    ASSERT_TRUE(source.ok()) << source.error();
    // A video file source needs a clock; a null one is refused.
    EXPECT_FALSE(makeVideoFileSource(clip.string(), std::shared_ptr<FrameClock>()).ok());

    std::mutex mutex;
    std::vector<double> times;
    // Returns a copy taken under the lock, so the checks never race the sink.
    auto delivered = [&] {
        std::lock_guard lock(mutex);
        return times;
    };
    ASSERT_TRUE((*source)
                    ->start([&](Frame frame) {
                        std::lock_guard lock(mutex);
                        times.push_back(frame.presentationTime.seconds());
                    })
                    .ok());
    ASSERT_TRUE(clock->waitUntilPassed(0));  // the first frame, at 0, goes at once
    EXPECT_EQ(delivered().size(), 1u);
    // At 0.15 the frame at 0.1 may go, but the one at 0.2 still waits.
    clock->advanceTo(0.15);
    ASSERT_TRUE(clock->waitUntilPassed(0.15));
    EXPECT_EQ(delivered().size(), 2u);  // 0 and 0.1
    clock->advanceTo(0.45);             // three frames a round: 0.3 and 0.4 are the second
    ASSERT_TRUE(clock->waitUntilPassed(0.45));
    const auto all = delivered();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_NEAR(all[3], 0.3, 1e-6);
    EXPECT_NEAR(all[4], 0.4, 1e-6);
    (*source)->stop();  // ends the wait for 0.5
    clock->advanceTo(10);
    // After stop, moving the clock far ahead releases nothing more.
    EXPECT_EQ(delivered().size(), 5u);
}

}  // namespace
}  // namespace platform::capture
