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
#include <ostream>
#include <string>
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

// The host's side: the only owner of its recorder, and the states it was told. Shared with
// what the recorder calls, so a call that comes after the test gave up on it finds it there.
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
    explicit HostDelegate(std::shared_ptr<Host> host) : host_(std::move(host)) {}
    void recorder(RecordState changed) override {
        bool act = false;
        {
            std::lock_guard lock(host_->mutex);
            host_->states.push_back(changed);
            act = host_->letGoOn == changed;
            if (act) host_->letGoOn.reset();
        }
        if (act) host_->letGo();
    }

  private:
    std::shared_ptr<Host> host_;
};

// Before the test goes on (after a failure too): the host lets go of what it still holds,
// and waits while the recorder ends, as a host's screen that closes would.
struct LetGoAtTheEnd {
    std::shared_ptr<Host> host;
    std::shared_ptr<std::atomic<bool>> gone;
    ~LetGoAtTheEnd() {
        host->letGo();
        becomes(*gone);
    }
};

using LetGoFromCallbackTest = SyntheticHostTest;

// Where the host lets go: inside the state change an operation makes, or inside its completion.
enum class Operation { prepare, start, cancel, stop };
enum class Inside { stateChange, completion };

// Where the host lets go, and the state change the operation makes.
struct Row {
    const char* name;
    Operation operation;
    Inside inside;
    RecordState state;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A test for each place: each records, some stop, which takes a while under a sanitizer on a
// loaded machine.
class LetGoInsideACallTest : public SyntheticHostTest, public ::testing::WithParamInterface<Row> {};

INSTANTIATE_TEST_SUITE_P(
    Places, LetGoInsideACallTest,
    ::testing::Values(
        Row{"ReadyInsidePrepare", Operation::prepare, Inside::stateChange, RecordState::ready},
        Row{"ScanningInsideStart", Operation::start, Inside::stateChange, RecordState::scanning},
        Row{"ReadyInsideCancel", Operation::cancel, Inside::stateChange, RecordState::ready},
        Row{"FinishedInsideStop", Operation::stop, Inside::stateChange, RecordState::finished},
        Row{"PreparesCompletion", Operation::prepare, Inside::completion, RecordState::ready},
        Row{"CancelsCompletion", Operation::cancel, Inside::completion, RecordState::ready},
        Row{"StopsCompletion", Operation::stop, Inside::completion, RecordState::finished}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(LetGoInsideACallTest, TheCallInProgressFinishesThenTheRecorderEnds) {
    const Row& row = GetParam();
    QV7ScanService service(ScanServiceSettings{});
    {  // the host lets go and its recorder ends before the service goes
        auto recording = service.newRecording(/*withHead=*/false);
        ASSERT_TRUE(recording && recording->bodySequence());
        auto host = std::make_shared<Host>();
        auto delegate = std::make_shared<HostDelegate>(host);
        auto view = PreviewView::make(90, 160);
        // What the completions touch.
        struct Calls {
            std::promise<std::optional<QV7RecordInitError>> prepared;
            std::promise<void> cancelled;
            std::promise<std::pair<std::shared_ptr<ScanSequence>, std::optional<QV7RecordError>>>
                stopped;
            // Prepare and cancel complete inside their call: the recorder is whole until then.
            std::atomic<bool> goneBeforeCompletion{false};
        };
        auto calls = std::make_shared<Calls>();
        auto gone = std::make_shared<std::atomic<bool>>(false);
        host->recorder = std::make_shared<ScanRecorder>(recording->bodySequence(), 175);
        const LetGoAtTheEnd end{host, gone};
        host->recorder->setPreviewView(view);
        host->recorder->setDelegate(delegate);
        const bool inCompletion = row.inside == Inside::completion;
        const Operation operation = row.operation;
        const auto arm = [&](Operation armed) {
            if (operation != armed || inCompletion) return;
            std::lock_guard lock(host->mutex);
            host->letGoOn = row.state;
        };

        // Each step holds the recorder only through the host, so the step that lets go ends it.
        auto preparedFuture = calls->prepared.get_future();
        arm(Operation::prepare);
        host->recorder->prepareForRecord(QV7RecorderSettings(CameraType::rgbBack),
                                         std::make_shared<WatchedFilter>(gone), nullptr,
                                         [=](std::optional<QV7RecordInitError> error) {
                                             calls->goneBeforeCompletion = gone->load();
                                             if (inCompletion && operation == Operation::prepare)
                                                 host->letGo();
                                             calls->prepared.set_value(error);
                                         });
        ASSERT_TRUE(arrives(preparedFuture)) << "prepare never completed";
        EXPECT_EQ(preparedFuture.get(), std::nullopt);
        if (host->recorder) {
            // Record while the preview shows a few frames, as a user would.
            ASSERT_TRUE(drawsMore(*view, 2)) << "the preview never ran";
            arm(Operation::start);
            host->recorder->startRecord();
        }
        if (host->recorder && operation == Operation::cancel) {
            auto cancelledFuture = calls->cancelled.get_future();
            arm(Operation::cancel);
            host->recorder->cancelRecord([=] {
                if (*gone) calls->goneBeforeCompletion = true;
                if (inCompletion) host->letGo();
                calls->cancelled.set_value();
            });
            ASSERT_TRUE(arrives(cancelledFuture)) << "cancel never completed";
        }
        if (host->recorder && operation == Operation::stop) {
            ASSERT_TRUE(drawsMore(*view, 20)) << "the preview stopped";
            auto stoppedFuture = calls->stopped.get_future();
            arm(Operation::stop);
            host->recorder->stopRecord(
                [=](std::shared_ptr<ScanSequence> sequence, std::optional<QV7RecordError> error) {
                    if (inCompletion) host->letGo();
                    calls->stopped.set_value({std::move(sequence), error});
                });
            ASSERT_TRUE(arrives(stoppedFuture)) << "stop never completed";
            const auto [sequence, error] = stoppedFuture.get();
            EXPECT_EQ(error, std::nullopt);
            ASSERT_TRUE(sequence) << "the recording was lost";
            EXPECT_GT(fs::file_size(sequence->rgb()), 0u);
            EXPECT_GT(fs::file_size(sequence->rgb().parent_path() / "timestamps.txt"), 0u);
        }
        EXPECT_FALSE(calls->goneBeforeCompletion) << "the recorder ended inside its own call";
        EXPECT_FALSE(host->recorder) << "the host never let go";
        EXPECT_TRUE(becomes(*gone)) << "the recorder never ended";
        // Nothing is told after the recorder has gone.
        std::this_thread::sleep_for(100ms);  // three frames' time
        std::lock_guard lock(host->mutex);
        ASSERT_FALSE(host->states.empty());
        EXPECT_EQ(host->states.back(), row.state);
    }
}

// What a sensor filter's host does on its first sample once armed.
class ActingSensorFilter final : public SensorFilter {
  public:
    enum class Act { stop, letGo };
    // The filter keeps what it touches: the recorder owns it, and may end after the test.
    ActingSensorFilter(const std::shared_ptr<Host>& host, Act act,
                       std::shared_ptr<std::atomic<bool>> gone)
        : host_(host), act_(act), gone_(std::move(gone)) {}
    ~ActingSensorFilter() override { *gone_ = true; }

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
        const auto host = host_.lock();
        if (!host) return;  // a late sample, once the test has ended
        if (act_ == Act::stop) {
            // The completion comes before the recorder lets its filter go.
            host->recorder->stopRecord(
                [this](std::shared_ptr<ScanSequence>, std::optional<QV7RecordError> error) {
                    stopped.set_value(error);
                });
        } else {
            host->letGo();
        }
        acted.set_value();
    }

    std::weak_ptr<Host> host_;  // the host holds the recorder, which holds the filter
    const Act act_;
    std::shared_ptr<std::atomic<bool>> gone_;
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
        auto host = std::make_shared<Host>();
        auto gone = std::make_shared<std::atomic<bool>>(false);
        auto filter = std::make_shared<ActingSensorFilter>(host, row.act, gone);
        auto acted = filter->acted.get_future();
        auto stopped = filter->stopped.get_future();
        auto view = PreviewView::make(90, 160);
        host->recorder = std::make_shared<ScanRecorder>(recording->bodySequence(), 175);
        const LetGoAtTheEnd end{host, gone};
        host->recorder->setPreviewView(view);
        auto prepared = std::make_shared<std::promise<std::optional<QV7RecordInitError>>>();
        auto preparedFuture = prepared->get_future();
        host->recorder->prepareForRecord(
            QV7RecorderSettings(CameraType::rgbBack), nullptr, filter,
            [prepared](std::optional<QV7RecordInitError> error) { prepared->set_value(error); });
        ASSERT_TRUE(arrives(preparedFuture));
        ASSERT_EQ(preparedFuture.get(), std::nullopt);
        if (row.recording) {
            host->recorder->startRecord();
            // A stop needs a stored frame to make a movie: a few frames' time, as a user takes.
            ASSERT_TRUE(drawsMore(*view, 20)) << "the preview stopped";
        }
        ActingSensorFilter& acting = *filter;
        filter.reset();  // the recorder keeps it
        acting.armed = true;

        ASSERT_TRUE(arrives(acted)) << "no sample came";
        if (row.act == Act::stop) {
            ASSERT_TRUE(arrives(stopped)) << "the stop never completed";
            EXPECT_EQ(stopped.get(), std::nullopt);
            // No sample follows a stop.
            const int samples = acting.samples;
            std::this_thread::sleep_for(100ms);  // ten samples' time
            EXPECT_EQ(acting.samples, samples);
            host->letGo();  // after a stop the host lets it go later, on its own thread
        }
        EXPECT_FALSE(host->recorder);
        EXPECT_TRUE(becomes(*gone)) << "the recorder never ended";
    }
}

}  // namespace
}  // namespace qv7
