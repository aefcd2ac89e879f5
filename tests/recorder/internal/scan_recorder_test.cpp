// ctest-label: recorder
// The recorder facade: which cameras a device offers, preparing with each camera-access
// answer, the modes it sets on the camera, which frames reach the store (every N-th, the
// selector, frames without their images), the image filter's pace, where sensor samples go,
// cancel and stop in every order, and its misuse stops.
#include "recorder/Core/scan_recorder_impl.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "../synthetic_host_test.h"
#include "platform/dispatch/queue.h"
#include "recorder/Core/teardowns.h"
#include "recorder/ScanStorage/Models/qv7_scan_recording.h"
#include "recorder/ScanStorage/depth_data_storage.h"
#include "recorder/ScanStorage/rgb_data_storage.h"
#include "recorder_doubles.h"
#include "recorder_fixture.h"
#include "tests/support/progress_wait.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using test::Gate;
using test::ManualSource;
using test::StateLog;
using test::StoredFrames;

// A 48 by 64 BGRA frame whose every byte, row padding included, is index, so a stored frame can be
// told apart by its first byte (colour(9) below).
PixelBuffer colour(int index = 0) {
    auto frame = PixelBuffer::create(48, 64, PixelFormat::bgra32);
    std::memset(frame.baseAddress(), index, frame.bytesPerRow() * 64);
    return frame;
}
// Half-float depth of 24 by 32, delivered with the frames of the non-lidar cameras.
PixelBuffer depthMap() {
    return PixelBuffer::create(24, 32, PixelFormat::depthFloat16);
}
// Lidar frames come as landscape biplanar YCbCr colour with Float32 depth, unlike the BGRA and
// Float16 of the other cameras.
PixelBuffer sceneColour() {
    return PixelBuffer::create(64, 48, PixelFormat::yCbCr420BiPlanar);
}
PixelBuffer sceneDepth() {
    return PixelBuffer::create(32, 24, PixelFormat::depthFloat32);
}

// Keeps the timestamp of each frame the recorder hands to the filter, with seen guarded by the
// mutex; the fps it reports sets how many preview frames it is handed.
class FilterLog final : public ImageFilter {
  public:
    explicit FilterLog(int fps) : fps_(fps) {}
    int fps() const override { return fps_; }
    void process(const PixelBuffer&, const PixelBuffer&, const Attachments& a) override {
        std::lock_guard lock(mutex);
        seen.push_back(a.timestamp());
    }
    std::mutex mutex;
    std::vector<double> seen;

  private:
    int fps_;
};

// Counts the samples of each kind handed to the sensor filter, in atomics so the test can read
// them at any time.
class SensorLog final : public SensorFilter {
  public:
    void process(const AccelerometerData&) override { ++accelerometer; }
    void process(const GyroscopeData&) override { ++gyroscope; }
    void process(const ThermalData&) override { ++thermal; }
    std::atomic<int> accelerometer{0}, gyroscope{0}, thermal{0};
};

class ScanRecorderTest : public test::RecorderTest {
  protected:
    // Each test, and each row of a table test that calls SetUp again, starts from a new recording,
    // store log and source, with the source reporting a 48 by 64 colour size; the body sequence is
    // the one recorded into.
    void SetUp() override {
        RecorderTest::SetUp();
        recording_ = QV7ScanRecording::make(true);
        sequence_ = std::dynamic_pointer_cast<QV7Sequence>(recording_->bodySequence());
        stored_ = std::make_shared<StoredFrames>();
        source_ = std::make_shared<ManualSource>();
        source_->rgb = FrameSize{48, 64};
        view_ = PreviewView::make(90, 160);
    }

    // The recorder's outside world built from the fixture's fields: capabilities and authorization
    // are read through this at each call, so a row can change them between calls.
    RecorderEnvironment environment() {
        RecorderEnvironment environment;
        environment.capabilities = [this] { return capabilities_; };
        environment.authorization = [this](CameraType) { return access_; };
        // The access request is only kept, not answered: the test decides when and on which thread
        // the user answers.
        environment.requestAccess = [this](CameraType, std::function<void(bool)> answer) {
            pendingAnswer_ = std::move(answer);
        };
        // Logs every camera the recorder asks for, fails with sourceError_ when it is set, and
        // otherwise hands out the one ManualSource, so a second prepare gets the same object and
        // its start and stop counts add up.
        environment.makeSource = [this](CameraType type, std::weak_ptr<PreviewView>)
            -> platform::Result<std::shared_ptr<CameraDataCapturer>> {
            madeSources_.push_back(type);
            if (!sourceError_.empty()) return platform::fail(sourceError_.c_str());
            return std::shared_ptr<CameraDataCapturer>(source_);
        };
        // The counting storers log what they receive into stored_; they write no depth.zip, as the
        // second-stop test notes.
        environment.storers = test::countingStorers(stored_);
        // The files keep the frames' own times, so that the tests read them back as given.
        environment.clockOffset = [] { return 0.0; };
        return environment;
    }

    // The preview view must be set before prepare, since the death test shows prepare without one
    // stops the process; every state change goes to states_.
    std::unique_ptr<ScanRecorder> makeRecorder() {
        auto recorder = std::make_unique<ScanRecorder>(
            std::make_shared<ScanRecorder::Impl>(sequence_, 182, environment()));
        recorder->setPreviewView(view_);
        recorder->setDelegate(states_);
        return recorder;
    }

    // Returns prepare's error, or nullopt on success; it expects the completion to have run before
    // prepareForRecord returns, and when it has not, returns cameraSetupError so the caller's
    // ASSERT_FALSE fails too.
    std::optional<QV7RecordInitError> prepare(ScanRecorder& recorder, CameraType type,
                                              std::shared_ptr<ImageFilter> filter = nullptr,
                                              std::shared_ptr<SensorFilter> sensors = nullptr) {
        // Outer optional empty: no completion yet; inner empty: success.
        std::optional<std::optional<QV7RecordInitError>> outcome;
        recorder.prepareForRecord(QV7RecorderSettings(type), std::move(filter), std::move(sensors),
                                  [&](std::optional<QV7RecordInitError> e) { outcome = e; });
        EXPECT_TRUE(outcome.has_value()) << "the completion runs on the calling thread";
        return outcome.value_or(QV7RecordInitError::cameraSetupError);
    }

    struct Stopped {
        std::shared_ptr<ScanSequence> sequence;
        std::optional<QV7RecordError> error;
    };
    // Stops and waits for the completion while the recorder computes (finishing a large movie
    // writes nothing for long stretches on a loaded machine).
    Stopped stop(ScanRecorder& recorder) const {
        // Shared with the completion, which may come after the wait gave up.
        auto done = std::make_shared<std::promise<Stopped>>();
        recorder.stopRecord(
            [done](std::shared_ptr<ScanSequence> s, std::optional<QV7RecordError> e) {
                done->set_value({std::move(s), e});
            });
        auto future = done->get_future();
        // The future is checked with a zero wait, so each poll returns at once and the helper
        // alone decides how long polling goes on.
        const bool completed = korvane::test::waitWhileWorking(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(completed) << "the stop stopped working and never completed";
        // On giving up the answer is a null sequence with rgbRecordError; the failed expectation
        // above already marks the test.
        if (!completed) return {nullptr, QV7RecordError::rgbRecordError};
        return future.get();
    }

    // Lines of the sequence's timestamps file, one per stored frame, as in 100.0 for a frame
    // delivered at 100.
    std::vector<std::string> timestampLines() const {
        std::vector<std::string> lines;
        std::istringstream text(test::readFile(sequence_->timestamps()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    std::shared_ptr<QV7ScanRecording> recording_;
    std::shared_ptr<QV7Sequence> sequence_;
    std::shared_ptr<StoredFrames> stored_;
    std::shared_ptr<ManualSource> source_;
    std::shared_ptr<PreviewView> view_;
    std::shared_ptr<StateLog> states_ = std::make_shared<StateLog>();
    // Face tracking and scene depth present and the device not excluded, in the order the
    // availability test names them.
    CameraCapabilities capabilities_{true, true, false};
    // Authorized by default, so prepare completes without waiting for an answer.
    CameraAuthorization access_ = CameraAuthorization::authorized;
    // The answer callback the recorder left with requestAccess; empty until it asks.
    std::function<void(bool)> pendingAnswer_;
    // Empty means makeSource succeeds.
    std::string sourceError_;
    std::vector<CameraType> madeSources_;
};

TEST_F(ScanRecorderTest, OffersTheCamerasTheDeviceHasForEachSequenceType) {
    using C = CameraType;
    struct Row {
        CameraCapabilities capabilities;
        ScanSequenceType type;
        std::vector<CameraType> cameras;
    };
    // By the rows: head gets trueDepth only, and only with face tracking on a device not excluded;
    // body gets both rgb cameras always, trueDepth with face tracking unless excluded, and lidar
    // with scene depth; a custom type gets the rgb cameras plus trueDepth with face tracking.
    const std::vector<Row> rows{
        {{true, true, false}, ScanSequenceType::head(), {C::trueDepth}},
        {{false, true, false}, ScanSequenceType::head(), {}},
        {{true, true, true}, ScanSequenceType::head(), {}},  // the excluded model
        {{true, true, false},
         ScanSequenceType::body(),
         {C::rgbBack, C::rgbFront, C::trueDepth, C::lidar}},
        {{false, true, false}, ScanSequenceType::body(), {C::rgbBack, C::rgbFront, C::lidar}},
        {{true, false, true}, ScanSequenceType::body(), {C::rgbBack, C::rgbFront}},
        {{false, false, false}, ScanSequenceType::custom("arm"), {C::rgbBack, C::rgbFront}},
        {{true, false, false},
         ScanSequenceType::custom("arm"),
         {C::rgbBack, C::rgbFront, C::trueDepth}},
    };
    // One recorder serves all rows, since capabilities are read anew on each call.
    auto recorder = makeRecorder();
    for (const auto& row : rows) {
        capabilities_ = row.capabilities;
        SCOPED_TRACE(row.type.rawValue() + " face " +
                     std::to_string(row.capabilities.faceTracking) + " scene " +
                     std::to_string(row.capabilities.sceneDepth) + " excluded " +
                     std::to_string(row.capabilities.excludedDevice));
        EXPECT_EQ(recorder->availableCameras(row.type), row.cameras);
        // canUse agrees with the list for every camera, each listed at most once.
        for (auto camera : {C::lidar, C::trueDepth, C::rgbBack, C::rgbFront}) {
            const bool listed = std::count(row.cameras.begin(), row.cameras.end(), camera) == 1;
            EXPECT_EQ(recorder->canUse(camera, row.type), listed);
        }
        // These two hold whatever the row's capabilities are.
        EXPECT_FALSE(recorder->canUse(C::lidar, ScanSequenceType::head()));
        EXPECT_TRUE(recorder->canUse(C::rgbFront, ScanSequenceType::body()));
    }
}

TEST_F(ScanRecorderTest, PreparingBuildsTheChainAndSetsTheModesEachStepAsks) {
    auto recorder = makeRecorder();
    // Prepare makes one source, starts it and sets automatic exposure, white balance and focus;
    // recording locks all three and cancel sets them back to automatic.
    EXPECT_FALSE(prepare(*recorder, CameraType::trueDepth));
    EXPECT_EQ(madeSources_, std::vector<CameraType>{CameraType::trueDepth});
    EXPECT_EQ(source_->starts, 1);
    EXPECT_EQ(source_->exposure, CameraExposureMode::automatic(1, 100));
    EXPECT_EQ(source_->whiteBalance, CameraWhiteBalanceMode::automatic);
    EXPECT_EQ(source_->focus, CameraFocusMode::automatic);
    // taken() hands back the states logged since its last call, which is why the check after the
    // cancel holds only scanning and ready.
    EXPECT_EQ(states_->taken(), std::vector<RecordState>{RecordState::ready});

    recorder->startRecord();
    EXPECT_EQ(source_->exposure, CameraExposureMode::locked());
    EXPECT_EQ(source_->whiteBalance, CameraWhiteBalanceMode::locked);
    EXPECT_EQ(source_->focus, CameraFocusMode::locked);
    EXPECT_EQ(recorder->state(), RecordState::scanning);

    bool cancelled = false;
    recorder->cancelRecord([&] { cancelled = true; });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(source_->exposure, CameraExposureMode::automatic(1, 100));
    EXPECT_EQ(source_->whiteBalance, CameraWhiteBalanceMode::automatic);
    EXPECT_EQ(source_->focus, CameraFocusMode::automatic);
    EXPECT_EQ(source_->stops, 0) << "the preview keeps running after a cancel";
    EXPECT_EQ(states_->taken(),
              (std::vector<RecordState>{RecordState::scanning, RecordState::ready}));

    // A second prepare builds a new chain and stops the old one.
    EXPECT_FALSE(prepare(*recorder, CameraType::trueDepth));
    // The same ManualSource comes back, so its stops count shows the first chain was stopped once.
    EXPECT_EQ(madeSources_.size(), 2u);
    EXPECT_EQ(source_->stops, 1);
}

TEST_F(ScanRecorderTest, EachCameraAccessAnswerEndsThePreparationItsOwnWay) {
    struct Row {
        CameraAuthorization access;
        std::optional<bool> answer;  // the user's answer when asked
        std::optional<QV7RecordInitError> outcome;
        bool chain;
    };
    // Authorized, or a yes when asked, builds the chain; denied and restricted fail with their own
    // errors without making a source, and a no when asked counts as denied.
    const std::vector<Row> rows{
        {CameraAuthorization::authorized, std::nullopt, std::nullopt, true},
        {CameraAuthorization::denied, std::nullopt, QV7RecordInitError::cameraAccessDenied, false},
        {CameraAuthorization::restricted, std::nullopt, QV7RecordInitError::cameraAccessRestricted,
         false},
        {CameraAuthorization::notDetermined, true, std::nullopt, true},
        {CameraAuthorization::notDetermined, false, QV7RecordInitError::cameraAccessDenied, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        access_ = row.access;
        // Each row gets its own recorder and starts with no sources made and no pending answer.
        madeSources_.clear();
        pendingAnswer_ = nullptr;
        auto recorder = makeRecorder();
        std::optional<std::optional<QV7RecordInitError>> outcome;
        std::thread::id completedOn;
        recorder->prepareForRecord(QV7RecorderSettings(CameraType::rgbBack), nullptr, nullptr,
                                   [&](std::optional<QV7RecordInitError> e) {
                                       outcome = e;
                                       completedOn = std::this_thread::get_id();
                                   });
        // When access is not determined the completion waits for the answer, given here on a fresh
        // thread; joining it makes outcome readable, and the completion is shown to run on that
        // thread.
        if (row.answer) {
            ASSERT_FALSE(outcome) << "nothing is decided before the user answers";
            ASSERT_TRUE(pendingAnswer_);
            std::thread([&] { pendingAnswer_(*row.answer); }).join();
            EXPECT_NE(completedOn, std::this_thread::get_id()) << "on the answer's thread";
        }
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, row.outcome);
        EXPECT_EQ(!madeSources_.empty(), row.chain);
        // Whatever the answer, the recorder ends ready and reports that state once.
        EXPECT_EQ(recorder->state(), RecordState::ready);
        EXPECT_EQ(states_->taken(), std::vector<RecordState>{RecordState::ready});
    }
}

TEST_F(ScanRecorderTest, WithoutAccessStartingRecordsNothingAndStopSaysSo) {
    access_ = CameraAuthorization::denied;
    auto recorder = makeRecorder();
    EXPECT_EQ(prepare(*recorder, CameraType::trueDepth), QV7RecordInitError::cameraAccessDenied);
    // Starting without a camera still moves to scanning and the implementation reports it can
    // write; only the stop finds no movie, with a null sequence and rgbRecordError.
    recorder->startRecord();
    EXPECT_EQ(recorder->state(), RecordState::scanning);
    EXPECT_TRUE(recorder->impl()->canWrite());
    const auto stopped = stop(*recorder);
    EXPECT_EQ(stopped.sequence, nullptr);
    EXPECT_EQ(stopped.error, QV7RecordError::rgbRecordError);
    EXPECT_EQ(states_->taken(), (std::vector<RecordState>{RecordState::ready, RecordState::scanning,
                                                          RecordState::finished}));
}

TEST_F(ScanRecorderTest, ACameraThatCannotBeSetUpCompletesWithTheSetUpError) {
    sourceError_ = "cannot open /dev/video7";
    auto recorder = makeRecorder();
    // A source that fails to open ends prepare with cameraSetupError and leaves no capturer; start
    // and stop then report rgbRecordError as with no frames.
    EXPECT_EQ(prepare(*recorder, CameraType::rgbBack), QV7RecordInitError::cameraSetupError);
    EXPECT_EQ(recorder->impl()->cameraCapturer(), nullptr);
    recorder->startRecord();
    EXPECT_EQ(stop(*recorder).error, QV7RecordError::rgbRecordError);
}

// Which frames of a recording reach the store without a selector: every third (every sixth
// for lidar) of those that carry their images, counted only when they do.
TEST_F(ScanRecorderTest, StoresEveryNthFrameThatCarriesItsImages) {
    struct Row {
        CameraType type;
        std::string pattern;  // per frame: b = both images, c = colour only, d = depth only
        std::vector<int> stored;
    };
    // Traced for bcbbdbbb: the usable frames are 0, 2, 3, 5, 6 and 7, counted 0 to 5, and counts 0
    // and 3 fall on frames 0 and 5; for the rgb cameras only colour matters, so cdccdcc stores 0
    // and 5 the same way, and lidar's bcbbbbbbb stores 0 and 7 at counts 0 and 6.
    const std::vector<Row> rows{
        {CameraType::trueDepth, "bbbbbbb", {0, 3, 6}},
        {CameraType::trueDepth, "bcbbdbbb", {0, 5}},
        {CameraType::rgbBack, "ccccccc", {0, 3, 6}},
        {CameraType::rgbFront, "cdccdcc", {0, 5}},
        {CameraType::lidar, "bbbbbbbbbbbbb", {0, 6, 12}},
        {CameraType::lidar, "bcbbbbbbb", {0, 7}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        // SetUp again gives each row fresh files and an empty store log.
        SetUp();
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, row.type));
        recorder->startRecord();
        const bool scene = row.type == CameraType::lidar;
        for (size_t i = 0; i < row.pattern.size(); ++i) {
            const char kind = row.pattern[i];
            const PixelBuffer rgb = kind == 'd' ? PixelBuffer() : scene ? sceneColour() : colour();
            const PixelBuffer depth = kind == 'c' ? PixelBuffer()
                                      : scene     ? sceneDepth()
                                                  : depthMap();
            source_->deliver(rgb, depth, 100.0 + static_cast<double>(i));
        }
        const auto stopped = stop(*recorder);
        EXPECT_EQ(stopped.error, std::nullopt);
        EXPECT_EQ(stopped.sequence, sequence_);
        std::vector<std::string> expected;
        // The expected lines are the delivery times, so frame 6 gives 106.0.
        for (int index : row.stored) expected.push_back(std::to_string(100 + index) + ".0");
        EXPECT_EQ(timestampLines(), expected);
        std::lock_guard lock(stored_->mutex);
        EXPECT_EQ(stored_->colour.size(), row.stored.size());
        // Only the depth cameras store depth; rgb recordings leave the depth log empty.
        const bool depth = row.type == CameraType::lidar || row.type == CameraType::trueDepth;
        EXPECT_EQ(stored_->depth.size(), depth ? row.stored.size() : 0u);
    }
}

TEST_F(ScanRecorderTest, TheFirstUsableFramePreparesTheStoreForItsCameraType) {
    struct Row {
        CameraType type;
        std::optional<FrameSize> sourceDepth;
        ImagePixelType pixels;
        FrameSize frame, target;
        std::optional<FrameSize> depth;
    };
    // By the rows: lidar stores YUV at the frame's own size and a 192 by 256 depth whatever the
    // source reports; trueDepth stores BGRA aimed at 1920 by 2560 with the source's depth size, or
    // 480 by 640 when the source gives none; rgbBack stores no depth.
    const std::vector<Row> rows{
        {CameraType::lidar,
         FrameSize{24, 32},
         ImagePixelType::yuv,
         {48, 64},
         {48, 64},
         FrameSize{192, 256}},
        {CameraType::trueDepth,
         FrameSize{24, 32},
         ImagePixelType::bgra,
         {48, 64},
         {1920, 2560},
         FrameSize{24, 32}},
        {CameraType::trueDepth,
         std::nullopt,
         ImagePixelType::bgra,
         {48, 64},
         {1920, 2560},
         FrameSize{480, 640}},
        {CameraType::rgbBack, std::nullopt, ImagePixelType::bgra, {48, 64}, {48, 64}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        SetUp();
        // The depth size the source reports, or none.
        source_->depth = row.sourceDepth;
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, row.type));
        // No colour size known yet: the frame prepares nothing.
        source_->rgb.reset();
        source_->deliver(colour(), depthMap(), 1.0);
        EXPECT_EQ(recorder->impl()->sequenceStore()->state(), SequenceStorerState::unprepared);
        source_->rgb = FrameSize{48, 64};
        source_->deliver(PixelBuffer(), depthMap(), 2.0);  // nor does one without colour
        EXPECT_EQ(recorder->impl()->sequenceStore()->state(), SequenceStorerState::unprepared);
        // The first frame with colour and a known colour size prepares the store.
        source_->deliver(colour(), depthMap(), 3.0);
        EXPECT_EQ(recorder->impl()->sequenceStore()->state(), SequenceStorerState::prepared);
        std::lock_guard lock(stored_->mutex);
        EXPECT_EQ(stored_->pixelType, row.pixels);
        EXPECT_EQ(stored_->frameSize, row.frame);
        EXPECT_EQ(stored_->targetSize, row.target);
        EXPECT_EQ(stored_->depthSize, row.depth);
    }
}

// A selector that answers by its mode: the frame as offered, without colour, without attachments,
// with colour(9) and no depth, or later, by keeping the completion in held for the test to call.
class EchoSelector final : public RecorderFrameSelector {
  public:
    enum class Answer { same, noColour, noAttachments, otherColour, later };
    explicit EchoSelector(Answer answer) : answer_(answer) {}
    void shouldStore(const PixelBuffer& rgb, const PixelBuffer& depth, const Attachments& a,
                     Completion completion) override {
        ++offered;
        switch (answer_) {
            case Answer::same:
                completion(rgb, depth, a);
                break;
            case Answer::noColour:
                completion(PixelBuffer(), depth, a);
                break;
            case Answer::noAttachments:
                completion(rgb, depth, std::nullopt);
                break;
            case Answer::otherColour:
                completion(colour(9), PixelBuffer(), a);
                break;
            case Answer::later:
                // The copies of the buffers and the completion let the answer run after
                // shouldStore returns, on any thread.
                held.push_back([completion, rgb, depth, a] { completion(rgb, depth, a); });
                break;
        }
    }
    std::atomic<int> offered{0};
    std::vector<std::function<void()>> held;

  private:
    Answer answer_;
};

TEST_F(ScanRecorderTest, ASelectorSeesEveryRecordedFrameAndChoosesWhatIsStored) {
    using A = EchoSelector::Answer;
    struct Row {
        A answer;
        size_t stored;
    };
    // With a selector every frame it passes on whole is stored, not every third: four offered give
    // four stored; without colour or without attachments nothing is stored.
    for (const Row& row : std::vector<Row>{
             {A::same, 4}, {A::noColour, 0}, {A::noAttachments, 0}, {A::otherColour, 4}}) {
        SCOPED_TRACE(static_cast<int>(row.answer));
        SetUp();
        auto selector = std::make_shared<EchoSelector>(row.answer);
        auto recorder = makeRecorder();
        recorder->setSelector(selector);
        ASSERT_FALSE(prepare(*recorder, CameraType::trueDepth));
        source_->deliver(colour(), depthMap(), 1.0);  // preview: not offered
        recorder->startRecord();
        // Frames lacking an image are offered too: the selector decides.
        source_->deliver(colour(), depthMap(), 2.0);
        source_->deliver(colour(), PixelBuffer(), 3.0);
        source_->deliver(colour(), depthMap(), 4.0);
        source_->deliver(colour(), depthMap(), 5.0);
        // Four: the preview frame at 1.0 was not offered.
        EXPECT_EQ(selector->offered, 4);
        // Nothing stored is no movie.
        EXPECT_EQ(stop(*recorder).error,
                  row.stored ? std::nullopt : std::optional(QV7RecordError::rgbRecordError));
        std::lock_guard lock(stored_->mutex);
        EXPECT_EQ(stored_->colour.size(), row.stored);
        if (row.answer == A::otherColour) {
            // otherColour's frames are filled with 9 and carry no depth, so the depth log stays
            // empty.
            EXPECT_EQ(stored_->colour.at(0).baseAddress()[0], 9) << "the selector's own image";
            EXPECT_TRUE(stored_->depth.empty());
        }
    }
}

// Lets the host's only owner of the recorder go inside its offer, then answers.
class LettingGoSelector final : public RecorderFrameSelector {
  public:
    void shouldStore(const PixelBuffer& rgb, const PixelBuffer& depth, const Attachments& a,
                     Completion completion) override {
        // The recorder is destroyed here while it is still inside its own offer call.
        owner->reset();
        completion(rgb, depth, a);
    }
    // Points at the test's unique_ptr; must be set before the first frame is offered.
    std::unique_ptr<ScanRecorder>* owner = nullptr;
};

TEST_F(ScanRecorderTest, ASelectorThatLetsTheRecorderGoInItsOfferHasItsAnswerDropped) {
    auto selector = std::make_shared<LettingGoSelector>();
    auto recorder = makeRecorder();
    selector->owner = &recorder;
    recorder->setSelector(selector);
    ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
    recorder->startRecord();
    source_->deliver(colour(), PixelBuffer(), 7.5);
    // The reset emptied the test's pointer, the capture was stopped once, and the answer given
    // after it stored nothing.
    EXPECT_EQ(recorder, nullptr);
    EXPECT_EQ(source_->stops, 1);
    std::lock_guard lock(stored_->mutex);
    EXPECT_TRUE(stored_->colour.empty()) << "stored into a recorder the host let go";
}

TEST_F(ScanRecorderTest, ALateSelectorAnswerStoresOnItsThreadOrIsDroppedWithTheRecorder) {
    auto selector = std::make_shared<EchoSelector>(EchoSelector::Answer::later);
    auto recorder = makeRecorder();
    recorder->setSelector(selector);
    ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
    recorder->startRecord();
    // Two frames, two held answers: neither is stored until the test calls it.
    source_->deliver(colour(), PixelBuffer(), 7.5);
    source_->deliver(colour(), PixelBuffer(), 8.5);
    ASSERT_EQ(selector->held.size(), 2u);
    // The first answer runs on a thread of its own; join makes the store visible before the check.
    std::thread(selector->held[0]).join();
    {
        std::lock_guard lock(stored_->mutex);
        EXPECT_EQ(stored_->colour.size(), 1u);
    }
    recorder.reset();     // the host lets the recorder go; the store goes with it
    selector->held[1]();  // and a late answer finds nothing to store into
    std::lock_guard lock(stored_->mutex);
    EXPECT_EQ(stored_->colour.size(), 1u);
}

// An answer that comes once the recording it was offered in has ended stores nothing, even
// when the store was prepared again meanwhile (a preview frame) or another recording runs:
// a stop could otherwise keep frames without the recording's camera parameters.
TEST_F(ScanRecorderTest, ASelectorAnswerStoresOnlyIntoTheRecordingItWasOfferedIn) {
    struct Row {
        const char* what;
        std::function<void(ScanRecorder&)> end;  // what ends the recording before the answer
    };
    // Three ways to end the recording between the offer and its answer; the last builds a new
    // chain, which stops the first source.
    const Row rows[] = {
        {"cancelled", [](ScanRecorder& r) { r.cancelRecord(nullptr); }},
        {"cancelled and started again",
         [](ScanRecorder& r) {
             r.cancelRecord(nullptr);
             r.startRecord();
         }},
        {"prepared again",
         [this](ScanRecorder& r) { ASSERT_FALSE(prepare(r, CameraType::rgbBack)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        auto selector = std::make_shared<EchoSelector>(EchoSelector::Answer::later);
        auto recorder = makeRecorder();
        recorder->setSelector(selector);
        ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
        recorder->startRecord();
        source_->deliver(colour(), PixelBuffer(), 1.0);
        ASSERT_EQ(selector->held.size(), 1u);
        row.end(*recorder);
        source_->deliver(colour(), PixelBuffer(), 2.0);  // prepares the reset store again
        // The answer of the first recording, given last.
        selector->held[0]();
        {
            std::lock_guard lock(stored_->mutex);
            EXPECT_TRUE(stored_->colour.empty()) << "an answer of an ended recording was stored";
        }
        // Nor did the late answer write the sequence's first-frame file.
        EXPECT_FALSE(fs::exists(sequence_->firstFrame()));
    }
}

TEST_F(ScanRecorderTest, TheImageFilterSeesPreviewFramesAtItsPace) {
    struct Row {
        CameraType type;
        int fps;
        std::vector<double> seen;  // of frames 0…8
        bool seesTheTenth;         // the first frame after a recording, the tenth preview frame
    };
    // The rows show the pace: trueDepth and rgbFront hand over every frame at 30 or 100 fps, every
    // third at 10 and every fourth at 7; lidar steps twice as far at 30 and takes every eighth at
    // 7. The tenth preview frame, index 9, is seen only when 9 falls on the step: yes for steps 1
    // and 3, no for 2, 4 and 8.
    const std::vector<Row> rows{
        {CameraType::trueDepth, 30, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        {CameraType::trueDepth, 7, {0, 4, 8}, false},
        {CameraType::trueDepth, 100, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        {CameraType::rgbFront, 10, {0, 3, 6}, true},
        {CameraType::lidar, 30, {0, 2, 4, 6, 8}, false},
        {CameraType::lidar, 7, {0, 8}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fps);
        SetUp();
        auto filter = std::make_shared<FilterLog>(row.fps);
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, row.type, filter));
        // Preview frames 0 to 8, stamped with their index.
        for (int i = 0; i < 9; ++i) source_->deliver(colour(), depthMap(), i);
        EXPECT_EQ(filter->seen, row.seen);
        // While recording the filter sees nothing, and its count does not move.
        recorder->startRecord();
        // Recorded frames are stamped 50, so a filter that saw one would end with 50 rather than
        // 9.
        for (int i = 0; i < 5; ++i) source_->deliver(colour(), depthMap(), 50);
        recorder->cancelRecord(nullptr);
        source_->deliver(colour(), depthMap(), 9);
        EXPECT_EQ(filter->seen.back() == 9, row.seesTheTenth);
    }
}

TEST_F(ScanRecorderTest, SensorSamplesReachTheFilterAlwaysAndTheStoreOnlyWhileRecording) {
    auto sensors = std::make_shared<SensorLog>();
    auto recorder = makeRecorder();
    ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack, nullptr, sensors));
    auto& impl = *recorder->impl();
    // Samples before start reach only the filter.
    impl.didReceive(GyroscopeData{1, 2, 3, 10.0});
    impl.didReceive(AccelerometerData{0, -1, 0, 10.0});
    recorder->startRecord();
    // A recorded frame, so the stop has a movie and succeeds.
    source_->deliver(colour(), PixelBuffer(), 10.5);
    // Samples after start reach both the filter and the files.
    impl.didReceive(GyroscopeData{1, 2, 3, 11.0});
    impl.didReceive(AccelerometerData{0, -1, 0, 11.0});
    impl.didReceive(ThermalData{"FAIR", 1700000000.0});
    ASSERT_EQ(stop(*recorder).error, std::nullopt);
    EXPECT_EQ(sensors->gyroscope, 2);
    EXPECT_EQ(sensors->accelerometer, 2);
    EXPECT_EQ(sensors->thermal, 1);
    // The gyroscope file holds only the sample taken while recording; the one at 10.0 is not in
    // it.
    EXPECT_EQ(nlohmann::json::parse(test::readFile(sequence_->gyroscope())),
              nlohmann::json::parse(R"([{"x":1.0,"y":2.0,"z":3.0,"timestamp":11.0}])"));
    EXPECT_EQ(nlohmann::json::parse(test::readFile(sequence_->accelerometer())).size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(test::readFile(sequence_->thermal()))[0]["state"], "FAIR");
}

TEST_F(ScanRecorderTest, CameraParametersAreHandedOverOnlyWhenARecordingRan) {
    source_->parameters = R"({"cameraType":"rgbBack"})";
    {
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
        recorder->startRecord();
        source_->deliver(colour(), PixelBuffer(), 1.0);
        ASSERT_EQ(stop(*recorder).error, std::nullopt);
        // The stop writes the source's parameters to calibrationInfo unchanged.
        EXPECT_EQ(test::readFile(sequence_->calibrationInfo()), *source_->parameters);
        EXPECT_EQ(source_->stops, 1) << "stop ends the capture";
    }
    // A source without parameters yet: the file is written empty.
    source_->parameters.reset();
    {
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
        recorder->startRecord();
        source_->deliver(colour(), PixelBuffer(), 1.0);
        ASSERT_EQ(stop(*recorder).error, std::nullopt);
        ASSERT_TRUE(fs::exists(sequence_->calibrationInfo()));
        EXPECT_EQ(test::readFile(sequence_->calibrationInfo()), "");
    }
    // After a cancel the state is ready: nothing is handed over, no file written.
    source_->parameters = R"({"cameraType":"rgbBack"})";
    {
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
        recorder->startRecord();
        source_->deliver(colour(), PixelBuffer(), 1.0);
        recorder->cancelRecord(nullptr);
        // Stop after cancel; its result is not checked, only that it writes no calibration file.
        stop(*recorder);
        EXPECT_FALSE(fs::exists(sequence_->calibrationInfo()));
    }
}

TEST_F(ScanRecorderTest, CancelThenStartRecordsIntoTheResetStore) {
    auto recorder = makeRecorder();
    ASSERT_FALSE(prepare(*recorder, CameraType::rgbBack));
    recorder->startRecord();
    // Four frames from 1.0; counts 0 and 3 are stored, and the first-frame file appears.
    for (int i = 0; i < 4; ++i) source_->deliver(colour(), PixelBuffer(), 1.0 + i);
    ASSERT_TRUE(fs::exists(sequence_->firstFrame()));
    recorder->cancelRecord(nullptr);
    EXPECT_FALSE(fs::exists(sequence_->firstFrame())) << "cancel deletes what was recorded";
    // Cancel also returns the store to unprepared, so the next recording prepares it again and
    // colourPreparations ends at 2.
    EXPECT_EQ(recorder->impl()->sequenceStore()->state(), SequenceStorerState::unprepared);

    recorder->startRecord();
    for (int i = 0; i < 4; ++i) source_->deliver(colour(), PixelBuffer(), 20.0 + i);
    const auto stopped = stop(*recorder);
    EXPECT_EQ(stopped.error, std::nullopt);
    // The counter goes on across recordings: frames 4…7 overall, of which 6 is stored.
    EXPECT_EQ(timestampLines(), std::vector<std::string>{"22.0"});
    EXPECT_TRUE(fs::exists(sequence_->firstFrame()));
    std::lock_guard lock(stored_->mutex);
    EXPECT_EQ(stored_->colourPreparations, 2);
}

// The real encoders of a trueDepth recording, on queues the test holds shut: a cancelled
// recording leaves frames waiting for them, and the next recording starts while they still
// wait. The frames are small and the movie is made at their size: what is checked is which
// frames reach the encoders, not how large they are (the trueDepth movie's size has a test of
// its own above).
TEST_F(ScanRecorderTest, ACancelledRecordingsBacklogIsDroppedAndTheNextRecordsMeanwhile) {
    auto colourQueue = platform::dispatch::makeSerialQueue("held colour encoder");
    auto depthQueue = platform::dispatch::makeSerialQueue("held depth encoder");
    // Points at the colour storage the recorder owns, so the test can read encoded() at the end.
    std::atomic<RGBDataStorage*> colour{nullptr};
    RecorderEnvironment held = environment();
    held.storers = {
        [&](ImagePixelType type, FrameSize size, FrameSize) {
            // Frame and target size are both the frame's own size, so the movie is made at 48 by
            // 64.
            auto made =
                std::make_unique<RGBDataStorage>(type, size, size, RGBDataStorage::kDefaultPreset,
                                                 RGBDataStorage::kDefaultMaxBacklog, colourQueue);
            colour = made.get();
            return made;
        },
        [&](FrameSize size) { return std::make_unique<DepthDataStorage>(size, depthQueue); },
    };
    source_->depth = FrameSize{24, 32};
    auto recorder =
        std::make_unique<ScanRecorder>(std::make_shared<ScanRecorder::Impl>(sequence_, 182, held));
    recorder->setPreviewView(view_);
    ASSERT_FALSE(prepare(*recorder, CameraType::trueDepth));
    auto frame = PixelBuffer::create(48, 64, PixelFormat::bgra32);
    std::memset(frame.baseAddress(), 120, frame.bytesPerRow() * 64);
    const PixelBuffer depth = depthMap();

    // The first recording: its first frame is encoded; then the encoders are held, and the six
    // frames stored next (every third) wait for them.
    recorder->startRecord();
    source_->deliver(frame, depth, 1.0);
    // An empty sync returns only once the first frame's encoding, queued before it, has run.
    colourQueue->sync([] {});
    Gate gate;
    // Each serial queue now blocks on the gate, so everything queued after it waits.
    colourQueue->async([&gate] { gate.wait(); });
    depthQueue->async([&gate] { gate.wait(); });
    // Overall frames 1 to 18; counts 3, 6, 9, 12, 15 and 18 are stored, six frames waiting on the
    // held queues.
    for (int i = 1; i <= 18; ++i) source_->deliver(frame, depth, 1.0 + i / 30.0);
    // Cancelled while those six still wait to be encoded.
    recorder->cancelRecord(nullptr);

    // The next recording, on a capture thread of its own: every frame comes through (the
    // preview goes on) while the encoders are still held.
    recorder->startRecord();
    std::atomic<int> delivered{0};
    // Frames 19 to 27 overall; every third, 21, 24 and 27, is stored.
    std::thread capture([&] {
        for (int i = 0; i < 9; ++i) {
            source_->deliver(frame, depth, 20.0 + i / 30.0);
            ++delivered;
        }
    });
    // Waits while delivered keeps rising; true once all nine have been delivered with the gate
    // still shut.
    const bool wentOn = korvane::test::waitWhileAdvancing([&] { return delivered.load() == 9; },
                                                          [&] { return delivered.load(); });
    // Opened after the wait in any case, so a capture thread stuck on the encoders can finish and
    // be joined.
    gate.open();
    capture.join();
    EXPECT_TRUE(wentOn) << "the capture waited for the encoders while they were held";

    const auto stopped = stop(*recorder);
    EXPECT_EQ(stopped.error, std::nullopt);
    // Frames 21, 24 and 27 overall, all in the movie; of the cancelled recording only the frame
    // encoded before the hold ever reached the encoder.
    EXPECT_EQ(timestampLines().size(), 3u);
    // ffprobe prints width, height and packet count: three packets at 48 by 64, none of the
    // cancelled six.
    EXPECT_EQ(test::run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                        "stream=nb_read_packets,width,height -of csv=p=0 " +
                        test::quoted(sequence_->rgb())),
              "48,64,3\n");
    ASSERT_TRUE(colour.load());
    // One frame of the first recording plus three of the second: the six left waiting were
    // dropped, not encoded.
    EXPECT_EQ(colour.load()->encoded(), 1 + 3);
}

// Runs `call` on a thread of its own while `gate` holds the encoders; true when it returned
// before the gate was opened. The gate opens once the call has returned, or once the process
// has done no work for a while (the call waits for the held encoders).
bool returnsWhileHeld(const std::function<void()>& call, test::Gate& gate) {
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        call();
        // Set on the caller thread once call returns; read by the polling loop below.
        returned = true;
    });
    // Processor time of the process but for this waiting thread.
    const auto work = [] {
        const auto seconds = [](clockid_t clock) {
            timespec now{};
            ::clock_gettime(clock, &now);
            return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
        };
        // Subtracting this thread's own time keeps the polling loop from counting as work.
        return seconds(CLOCK_PROCESS_CPUTIME_ID) - seconds(CLOCK_THREAD_CPUTIME_ID);
    };
    double seen = work();
    auto lastWork = std::chrono::steady_clock::now();
    while (!returned) {
        // Polls every 2 ms; more than 10 ms of processor time since the last note counts as work,
        // and ten seconds with none ends the wait with returned still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (const double now = work(); now - seen > 0.01) {
            seen = now;
            lastWork = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastWork > std::chrono::seconds(10)) {
            break;
        }
    }
    // Read before the gate opens: once it opens, a call waiting on the encoders returns, and
    // returned would be true anyway.
    const bool beforeTheGate = returned;
    gate.open();
    // Joined only after opening, so a call blocked on the encoders can always finish.
    caller.join();
    return beforeTheGate;
}

// A colour storer the test can still read once the recorder has let it go.
class SharedColourStorer final : public ImageCameraDataStorer {
  public:
    explicit SharedColourStorer(std::shared_ptr<RGBDataStorage> inner) : inner_(std::move(inner)) {}
    platform::Status prepareToWrite(const fs::path& location) override {
        return inner_->prepareToWrite(location);
    }
    bool append(const PixelBuffer& frame) override { return inner_->append(frame); }
    void finish(Completion completion) override { inner_->finish(std::move(completion)); }
    void discard() override { inner_->discard(); }

  private:
    // Shared with the test, so encoded() stays readable after the recorder destroys this storer.
    std::shared_ptr<RGBDataStorage> inner_;
};

// The real encoders at the sizes of a trueDepth recording, on queues the test holds shut: a
// recording the host lets go of without a stop is thrown away as a cancel would. The host's
// call returns without waiting for the encoders, the take's files are gone by then, its
// frames still waiting are dropped, not encoded, and the process's exit waits until the
// encoders have closed and the filters are let go, last.
TEST_F(ScanRecorderTest, ARecordingLetGoIsThrownAwayWithoutWaitingForTheEncoders) {
    auto colourQueue = platform::dispatch::makeSerialQueue("held colour encoder");
    auto depthQueue = platform::dispatch::makeSerialQueue("held depth encoder");
    std::shared_ptr<RGBDataStorage> colour;
    Teardowns teardowns;
    RecorderEnvironment held = environment();
    held.storers = {
        [&](ImagePixelType type, FrameSize size, FrameSize target) {
            colour =
                std::make_shared<RGBDataStorage>(type, size, target, RGBDataStorage::kDefaultPreset,
                                                 RGBDataStorage::kDefaultMaxBacklog, colourQueue);
            return std::make_unique<SharedColourStorer>(colour);
        },
        [&](FrameSize size) { return std::make_unique<DepthDataStorage>(size, depthQueue); },
    };
    // Teardown work is queued on the global queue instead of running in the caller.
    held.teardown = [](std::function<void()> work) {
        platform::dispatch::globalQueue()->async(std::move(work));
    };
    // Exit holds come from teardowns, which the test counts with held() and waits on with
    // waitUntilDone().
    held.holdExit = [&] { return teardowns.hold(); };
    // The sizes of a trueDepth recording: 1920 by 2560 colour, 480 by 640 depth.
    source_->rgb = FrameSize{1920, 2560};
    source_->depth = FrameSize{480, 640};
    auto recorder =
        std::make_unique<ScanRecorder>(std::make_shared<ScanRecorder::Impl>(sequence_, 182, held));
    recorder->setPreviewView(view_);
    std::atomic<bool> filterGone{false};
    ASSERT_FALSE(
        prepare(*recorder, CameraType::trueDepth, std::make_shared<WatchedFilter>(filterGone)));
    auto frame = PixelBuffer::create(1920, 2560, PixelFormat::bgra32);
    std::memset(frame.baseAddress(), 120, frame.bytesPerRow() * 2560);
    const PixelBuffer depth = PixelBuffer::create(480, 640, PixelFormat::depthFloat16);

    // Its first frame is encoded; then the encoders are held, and six frames wait for them.
    recorder->startRecord();
    source_->deliver(frame, depth, 1.0);
    colourQueue->sync([] {});
    test::Gate gate;
    colourQueue->async([&gate] { gate.wait(); });
    depthQueue->async([&gate] { gate.wait(); });
    // Overall frames 1 to 18: six are stored and wait behind the gate, as in the previous test.
    for (int i = 1; i <= 18; ++i) source_->deliver(frame, depth, 1.0 + i / 30.0);
    ASSERT_TRUE(fs::exists(sequence_->firstFrame()));

    std::vector<std::string> left;
    int heldAfterRelease = 0;
    const bool prompt = returnsWhileHeld(
        [&] {
            // Letting go without a stop; the folder is listed at once, ignoring names that start
            // with a dot, and the open exit holds are counted while the encoders are still held.
            recorder.reset();
            for (const auto& entry : fs::directory_iterator(sequence_->baseURL())) {
                const std::string name = entry.path().filename().string();
                if (!name.starts_with(".")) left.push_back(name);
            }
            heldAfterRelease = teardowns.held();
        },
        gate);
    EXPECT_TRUE(prompt) << "letting go waited for the encoders";
    EXPECT_EQ(left, std::vector<std::string>{}) << "the take's files were left";
    EXPECT_GE(heldAfterRelease, 1) << "the exit does not wait for the encoders to close";

    // returnsWhileHeld opened the gate, so the teardown can now finish.
    teardowns.waitUntilDone();
    EXPECT_TRUE(filterGone) << "the filters go with the end of the recorder";
    EXPECT_EQ(source_->stops, 1);
    // Empty syncs drain both queues before encoded() is read.
    colourQueue->sync([] {});
    depthQueue->sync([] {});
    // Only the frame encoded before the hold; the six waiting were dropped.
    EXPECT_EQ(colour->encoded(), 1) << "the frames waiting for the encoder were encoded";
    EXPECT_TRUE(fs::is_empty(sequence_->baseURL())) << "the movie in the making was left";
}

TEST_F(ScanRecorderTest, StopBeforeAnyFrameReportsThatNoMovieWasMade) {
    auto recorder = makeRecorder();
    ASSERT_FALSE(prepare(*recorder, CameraType::trueDepth));
    recorder->startRecord();
    // Started but no frame delivered: no movie, a null sequence and rgbRecordError, and the state
    // moves to finished.
    const auto stopped = stop(*recorder);
    EXPECT_EQ(stopped.sequence, nullptr);
    EXPECT_EQ(stopped.error, QV7RecordError::rgbRecordError);
    EXPECT_EQ(recorder->state(), RecordState::finished);
}

TEST_F(ScanRecorderTest, AFolderThatCannotBeWrittenFailsThePreparationBeforeTheCamera) {
    // A regular file where a folder of the path should be: no user, root included, can
    // write below it.
    const fs::path blocked = home_.root() / "blocked";
    test::writeFile(blocked, "a file, not a folder");
    RecorderHost host;
    host.documentsFolder = blocked / "Documents";
    // Storage paths now lead below the regular file, and the recording made next takes its folders
    // from there.
    qv7::setUp(host);
    recording_ = QV7ScanRecording::make(false);
    sequence_ = std::dynamic_pointer_cast<QV7Sequence>(recording_->bodySequence());
    auto recorder = makeRecorder();
    // Preparing checks the folder first: storageError, with no camera made or started and ready
    // reported once.
    EXPECT_EQ(prepare(*recorder, CameraType::rgbBack), QV7RecordInitError::storageError);
    EXPECT_TRUE(madeSources_.empty()) << "no camera was opened";
    EXPECT_EQ(source_->starts, 0);
    EXPECT_EQ(states_->taken(), std::vector<RecordState>{RecordState::ready});
}

// Every file of the folder with its content.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    // Not recursive: only the folder's own entries, keyed by file name.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = test::readFile(entry.path());
    return contents;
}

TEST_F(ScanRecorderTest, ASecondStopChangesNoFileAndAnswersLikeTheFirst) {
    struct Case {
        const char* name;
        bool previewFrame;  // a frame before start prepares the store
        bool start;
        int recordedFrames;
        std::optional<QV7RecordError> expected;
    };
    // The preview frame at 0.5 does not count: in the recorded case the first and fourth recorded
    // frames, at 1.0 and 4.0, are stored. The other cases store nothing and must leave the folder
    // empty.
    const Case cases[] = {
        {"recorded", true, true, 4, std::nullopt},
        {"started and stopped at once", true, true, 0, QV7RecordError::rgbRecordError},
        {"never started", true, false, 0, QV7RecordError::rgbRecordError},
        {"no frame at all", false, true, 0, QV7RecordError::rgbRecordError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = makeRecorder();
        ASSERT_FALSE(prepare(*recorder, CameraType::trueDepth));
        if (c.previewFrame) source_->deliver(colour(), depthMap(), 0.5);
        if (c.start) recorder->startRecord();
        for (int i = 0; i < c.recordedFrames; ++i) {
            source_->deliver(colour(i), depthMap(), 1.0 + i);
            // A gyroscope sample with each recorded frame, so the recorded case has sensor data to
            // write.
            recorder->impl()->didReceive(GyroscopeData{0.1, 0.2, 0.3, 1.0 + i});
        }
        const auto first = stop(*recorder);
        EXPECT_EQ(first.error, c.expected);
        EXPECT_EQ(first.sequence, c.expected ? nullptr : sequence_);
        const auto files = folderContents(sequence_->baseURL());
        if (c.expected) {
            EXPECT_TRUE(files.empty()) << "no movie, and no file about one";
        } else {
            EXPECT_EQ(files.size(), 9u);  // all but depth.zip, which the counting storer skips
            EXPECT_EQ(files.count("rgb.mp4"), 1u);
            EXPECT_EQ(timestampLines(), (std::vector<std::string>{"1.0", "4.0"}));
        }

        // The second stop answers with the first's error and sequence and leaves every file's name
        // and content as they were.
        const auto second = stop(*recorder);
        EXPECT_EQ(second.error, first.error);
        EXPECT_EQ(second.sequence, first.sequence);
        EXPECT_EQ(folderContents(sequence_->baseURL()), files);
        // The sequence is not made anew between cases, so its folder is emptied by hand for the
        // next one.
        recorder.reset();
        for (const auto& entry : fs::directory_iterator(sequence_->baseURL()))
            fs::remove_all(entry.path());
    }
}

// A filter that ignores its frames, used only for the fps it reports.
class PassingFilter final : public ImageFilter {
  public:
    explicit PassingFilter(int fps) : fps_(fps) {}
    int fps() const override { return fps_; }
    void process(const PixelBuffer&, const PixelBuffer&, const Attachments&) override {}

  private:
    int fps_;
};

// A ScanSequence that is not a QV7Sequence, with a body type and a fixed path, to set off the
// sequence misuse stop.
class OtherSequence final : public ScanSequence {
  public:
    const ScanSequenceType& type() const override { return type_; }
    const fs::path& rgb() const override { return path_; }
    const fs::path& firstFrame() const override { return path_; }

  private:
    ScanSequenceType type_ = ScanSequenceType::body();
    fs::path path_ = "/tmp/x";
};

using ScanRecorderDeathTest = ScanRecorderTest;

TEST_F(ScanRecorderDeathTest, MisuseStopsTheProcessWithItsMessage) {
    // The threadsafe style runs each death test in a newly started copy of the test binary, which
    // suits a process that has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each block dies on its first misuse, in prepare: no preview view, a sequence of the wrong
    // kind, or an fps that is not positive.
    EXPECT_DEATH(
        {
            auto recorder = makeRecorder();
            recorder->setPreviewView(nullptr);
            prepare(*recorder, CameraType::rgbBack);
        },
        "Can't setup capture without rendering destination. Please set Recorder.previewView.");
    EXPECT_DEATH(
        {
            ScanRecorder recorder(std::make_shared<ScanRecorder::Impl>(
                std::make_shared<OtherSequence>(), 180, environment()));
            recorder.setPreviewView(view_);
            prepare(recorder, CameraType::rgbBack);
        },
        "You can only use ScanSequence for ScanRecording.");
    // Both zero and a negative fps stop the process.
    for (int fps : {0, -5}) {
        EXPECT_DEATH(
            {
                auto recorder = makeRecorder();
                prepare(*recorder, CameraType::rgbBack, std::make_shared<PassingFilter>(fps));
            },
            "ImageFilter.fps must be positive.");
    }
}

}  // namespace
}  // namespace qv7
