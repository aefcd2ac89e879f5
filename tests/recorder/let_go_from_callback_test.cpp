// ctest-label: recorder
// A host whose only owner of the recorder goes inside one of the recorder's own calls to it: a
// state change, a completion, a sensor filter's sample. The call in progress finishes (a stop
// completes with its sequence), then the recorder ends, and the process goes on. Used as a
// host uses the library, through its public headers only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "qv7/recorder.h"
#include "qv7/scan_service.h"
#include "qv7/setup.h"
#include "synthetic_host_test.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class T>
bool completes(std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// Waits for a flag another thread sets, without sleeping for seconds when it comes soon.
bool becomes(const std::atomic<bool>& flag) {
    for (int waited = 0; !flag && waited < 20000; ++waited) std::this_thread::sleep_for(1ms);
    return flag;
}

// The host's side: the only owner of its recorder, and the states it was told.
struct Host {
    std::shared_ptr<ScanRecorder> recorder;
    std::mutex mutex;
    std::vector<RecordState> states;
    // The state whose change lets the recorder go (once); none: no state change does.
    std::optional<RecordState> letGoOn;

    void letGo() { recorder.reset(); }
};

class HostDelegate final : public RecorderDelegate {
  public:
    explicit HostDelegate(Host& host) : host_(host) {}
    void recorder(RecordState changed) override {
        bool act = false;
        {
            std::lock_guard lock(host_.mutex);
            host_.states.push_back(changed);
            act = host_.letGoOn == changed;
            if (act) host_.letGoOn.reset();
        }
        if (act) host_.letGo();
    }

  private:
    Host& host_;
};

using LetGoFromCallbackTest = SyntheticHostTest;

// Where the host lets go: inside the state change an operation makes, or inside its completion.
enum class Operation { prepare, start, cancel, stop };
enum class Inside { stateChange, completion };

TEST_F(LetGoFromCallbackTest, TheCallInProgressFinishesThenTheRecorderEnds) {
    struct Row {
        const char* what;
        Operation operation;
        Inside inside;
        RecordState state;  // the change the operation makes
    };
    const Row rows[] = {
        {"ready inside prepare", Operation::prepare, Inside::stateChange, RecordState::ready},
        {"scanning inside start", Operation::start, Inside::stateChange, RecordState::scanning},
        {"ready inside cancel", Operation::cancel, Inside::stateChange, RecordState::ready},
        {"finished inside stop", Operation::stop, Inside::stateChange, RecordState::finished},
        {"prepare's completion", Operation::prepare, Inside::completion, RecordState::ready},
        {"cancel's completion", Operation::cancel, Inside::completion, RecordState::ready},
        {"stop's completion", Operation::stop, Inside::completion, RecordState::finished},
    };
    QV7ScanService service(ScanServiceSettings{});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto recording = service.newRecording(/*withHead=*/false);
        ASSERT_TRUE(recording && recording->bodySequence());
        Host host;
        auto delegate = std::make_shared<HostDelegate>(host);
        auto view = PreviewView::make(90, 160);
        std::atomic<bool> gone{false};
        // Prepare and cancel complete inside their call: the recorder is whole until then.
        std::atomic<bool> goneBeforeCompletion{false};
        host.recorder = std::make_shared<ScanRecorder>(recording->bodySequence(), 175);
        host.recorder->setPreviewView(view);
        host.recorder->setDelegate(delegate);
        const bool inCompletion = row.inside == Inside::completion;
        const auto arm = [&](Operation operation) {
            if (row.operation != operation || inCompletion) return;
            std::lock_guard lock(host.mutex);
            host.letGoOn = row.state;
        };

        // Each step holds the recorder only through the host, so the step that lets go ends it.
        std::promise<std::optional<QV7RecordInitError>> prepared;
        auto preparedFuture = prepared.get_future();
        arm(Operation::prepare);
        host.recorder->prepareForRecord(QV7RecorderSettings(CameraType::rgbBack),
                                        std::make_shared<WatchedFilter>(gone), nullptr,
                                        [&](std::optional<QV7RecordInitError> error) {
                                            goneBeforeCompletion = gone.load();
                                            if (inCompletion && row.operation == Operation::prepare)
                                                host.letGo();
                                            prepared.set_value(error);
                                        });
        ASSERT_TRUE(completes(preparedFuture)) << "prepare never completed";
        EXPECT_EQ(preparedFuture.get(), std::nullopt);
        if (host.recorder) {
            // Record while the preview shows a few frames, as a user would.
            for (int waited = 0; view->drawnFrames() < 2 && waited < 20000; ++waited)
                std::this_thread::sleep_for(1ms);
            arm(Operation::start);
            host.recorder->startRecord();
        }
        if (host.recorder && row.operation == Operation::cancel) {
            std::promise<void> cancelled;
            auto cancelledFuture = cancelled.get_future();
            arm(Operation::cancel);
            host.recorder->cancelRecord([&] {
                goneBeforeCompletion = goneBeforeCompletion || gone;
                if (inCompletion) host.letGo();
                cancelled.set_value();
            });
            ASSERT_TRUE(completes(cancelledFuture)) << "cancel never completed";
        }
        if (host.recorder && row.operation == Operation::stop) {
            const int before = view->drawnFrames();
            for (int waited = 0; view->drawnFrames() < before + 20 && waited < 20000; ++waited)
                std::this_thread::sleep_for(1ms);
            std::promise<std::pair<std::shared_ptr<ScanSequence>, std::optional<QV7RecordError>>>
                stopped;
            auto stoppedFuture = stopped.get_future();
            arm(Operation::stop);
            host.recorder->stopRecord(
                [&](std::shared_ptr<ScanSequence> sequence, std::optional<QV7RecordError> error) {
                    if (inCompletion) host.letGo();
                    stopped.set_value({std::move(sequence), error});
                });
            ASSERT_TRUE(completes(stoppedFuture)) << "stop never completed";
            const auto [sequence, error] = stoppedFuture.get();
            EXPECT_EQ(error, std::nullopt);
            ASSERT_TRUE(sequence) << "the recording was lost";
            EXPECT_GT(fs::file_size(sequence->rgb()), 0u);
            EXPECT_GT(fs::file_size(sequence->rgb().parent_path() / "timestamps.txt"), 0u);
        }
        EXPECT_FALSE(goneBeforeCompletion) << "the recorder ended inside its own call";
        EXPECT_FALSE(host.recorder) << "the host never let go";
        EXPECT_TRUE(becomes(gone)) << "the recorder never ended";
        // Nothing is told after the recorder has gone.
        std::this_thread::sleep_for(100ms);  // three frames' time
        std::lock_guard lock(host.mutex);
        ASSERT_FALSE(host.states.empty());
        EXPECT_EQ(host.states.back(), row.state);
    }
}

// What a sensor filter's host does on its first sample once armed.
class ActingSensorFilter final : public SensorFilter {
  public:
    enum class Act { stop, letGo };
    ActingSensorFilter(Host& host, Act act, std::atomic<bool>& gone)
        : host_(host), act_(act), gone_(gone) {}
    ~ActingSensorFilter() override { gone_ = true; }

    void process(const AccelerometerData&) override { sample(); }
    void process(const GyroscopeData&) override { sample(); }
    void process(const ThermalData&) override { sample(); }

    std::atomic<bool> armed{false};
    std::atomic<int> samples{0};  // samples seen once armed
    std::promise<void> acted;
    std::promise<std::optional<QV7RecordError>> stopped;

  private:
    void sample() {
        if (!armed || ++samples != 1) return;
        if (act_ == Act::stop) {
            host_.recorder->stopRecord(
                [this](std::shared_ptr<ScanSequence>, std::optional<QV7RecordError> error) {
                    stopped.set_value(error);
                });
        } else {
            host_.letGo();
        }
        acted.set_value();
    }

    Host& host_;
    const Act act_;
    std::atomic<bool>& gone_;
};

TEST_F(LetGoFromCallbackTest, AHostMayStopOrLetTheRecorderGoFromASensorFilter) {
    using Act = ActingSensorFilter::Act;
    struct Row {
        const char* what;
        Act act;
        bool recording;  // else while the preview runs
    };
    const Row rows[] = {
        {"lets go while the preview runs", Act::letGo, false},
        {"lets go while recording", Act::letGo, true},
        {"stops while recording", Act::stop, true},
    };
    QV7ScanService service(ScanServiceSettings{});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto recording = service.newRecording(/*withHead=*/false);
        ASSERT_TRUE(recording && recording->bodySequence());
        Host host;
        std::atomic<bool> gone{false};
        auto filter = std::make_shared<ActingSensorFilter>(host, row.act, gone);
        auto acted = filter->acted.get_future();
        auto stopped = filter->stopped.get_future();
        auto view = PreviewView::make(90, 160);
        host.recorder = std::make_shared<ScanRecorder>(recording->bodySequence(), 175);
        host.recorder->setPreviewView(view);
        std::promise<std::optional<QV7RecordInitError>> prepared;
        auto preparedFuture = prepared.get_future();
        host.recorder->prepareForRecord(
            QV7RecorderSettings(CameraType::rgbBack), nullptr, filter,
            [&](std::optional<QV7RecordInitError> error) { prepared.set_value(error); });
        ASSERT_TRUE(completes(preparedFuture));
        ASSERT_EQ(preparedFuture.get(), std::nullopt);
        if (row.recording) {
            host.recorder->startRecord();
            // A stop needs a stored frame to make a movie: a few frames' time, as a user takes.
            const int before = view->drawnFrames();
            for (int waited = 0; view->drawnFrames() < before + 20 && waited < 20000; ++waited)
                std::this_thread::sleep_for(1ms);
        }
        ActingSensorFilter& acting = *filter;
        filter.reset();  // the recorder keeps it
        acting.armed = true;

        ASSERT_TRUE(completes(acted)) << "no sample came";
        if (row.act == Act::stop) {
            ASSERT_TRUE(completes(stopped)) << "the stop never completed";
            EXPECT_EQ(stopped.get(), std::nullopt);
            // No sample follows a stop.
            const int samples = acting.samples;
            std::this_thread::sleep_for(100ms);  // ten samples' time
            EXPECT_EQ(acting.samples, samples);
            host.letGo();  // after a stop the host lets it go later, on its own thread
        }
        EXPECT_FALSE(host.recorder);
        EXPECT_TRUE(becomes(gone)) << "the recorder never ended";
    }
}

}  // namespace
}  // namespace qv7
