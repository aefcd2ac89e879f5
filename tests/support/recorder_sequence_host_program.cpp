// recorder-sequence-host: a host of the scan recorder that makes a second recorder on a
// sequence the first one still writes. It links only the recorder's shared library and
// records from the synthetic camera.
//
//   recorder-sequence-host handover [--runs N]
//     N times (20 unless told), in one process: recorder A records a take; inside A's
//     `finished` the host lets A go and at once makes recorder B on the same sequence and
//     prepares it (a screen left and entered again while the stop runs). A's stop must report
//     its own take whole: as many frames in "rgb.mp4" (counted by ffprobe) and in "depth.zip"
//     (raw deflate of the synthetic lidar's 256 × 192 float maps) as lines in
//     "timestamps.txt", with "first.jpg" and "camera_parameters.json". B's preparation must
//     complete after A's stop has reported; B then records and stops a take of its own, which
//     must be whole too. Once both have ended no staged file (".rgb.mp4.staged-…") is left.
//
//   recorder-sequence-host other-process
//     Recorder A records into a sequence while another process (this program, mode `second`)
//     prepares a recorder on the same sequence: that preparation must fail (storageError) and
//     leave A's take alone. Once A's stop has reported, the other process prepares, records
//     and stops a whole take of its own.
//
//   recorder-sequence-host second --documents DIR --recording ID
//     The other process: prints "prepare refused <error>" or "prepare done" and, when done,
//     records a take and prints "kept <frames>".
//
// Each mode prints one line per step, then "whole" (exit 0), or "error <what>" (exit 1); 2 for
// bad arguments. Waits give up only when the work stops: while the process (or a child) uses
// the processor, however slowly on a busy machine, it is waited for.

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv7/recorder.h"
#include "qv7/scan_service.h"
#include "qv7/setup.h"
#include "tests/support/recorder_host_checks.h"
#include "tests/support/recorder_host_runs.h"

namespace {

namespace fs = std::filesystem;
using korvane::test::awaitWork;
using korvane::test::checkWhole;
using korvane::test::fail;
using korvane::test::Failure;

// The synthetic lidar's depth maps, as the depth stream stores them.
constexpr size_t kLidarDepthBytes = 256 * 192 * 4;
constexpr auto kCamera = qv7::CameraType::lidar;
// Preview frames shown while a take records (one in six is stored).
constexpr int kRecordedFrames = 18;

// The files a whole take has besides its frames.
size_t checkTake(const fs::path& folder) {
    return checkWhole(folder, kLidarDepthBytes, {"camera_parameters.json", "first.jpg"});
}

// Tells, from its destructor, that the recorder that owned it has ended: the recorder lets its
// filters go last.
struct EndSignal : qv7::SensorFilter {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    ~EndSignal() override { *ended = true; }
    void process(const qv7::AccelerometerData&) override {}
    void process(const qv7::GyroscopeData&) override {}
    void process(const qv7::ThermalData&) override {}
};

// The host's side of one recorder: its only owner, its preview, and what its state changes do.
struct Side : qv7::RecorderDelegate {
    std::shared_ptr<qv7::ScanRecorder> scanRecorder;
    std::shared_ptr<qv7::PreviewView> view = qv7::PreviewView::make(90, 160);
    std::shared_ptr<std::atomic<bool>> ended;
    std::mutex mutex;
    std::function<void(qv7::RecordState)> onState;  // guarded by `mutex`

    void recorder(qv7::RecordState changed) override {
        std::function<void(qv7::RecordState)> act;
        {
            std::lock_guard lock(mutex);
            act = onState;
        }
        if (act) act(changed);
    }
};

// Waits while the preview draws `frames` more frames.
void showFrames(const qv7::PreviewView& view, int frames) {
    const int until = view.drawnFrames() + frames;
    awaitWork([&] { return view.drawnFrames() >= until; }, "a preview frame");
}

struct Outcome {
    std::atomic<bool> done{false};
    std::optional<qv7::QV7RecordInitError> error;
};

// Makes the side's recorder on the sequence and asks it to prepare; `outcome` is set when the
// preparation completes.
void makeAndPrepare(const std::shared_ptr<Side>& side, std::shared_ptr<qv7::ScanSequence> sequence,
                    const std::shared_ptr<Outcome>& outcome) {
    auto signal = std::make_shared<EndSignal>();
    side->ended = signal->ended;
    side->scanRecorder = std::make_shared<qv7::ScanRecorder>(std::move(sequence), 180);
    side->scanRecorder->setPreviewView(side->view);
    side->scanRecorder->setDelegate(side);
    side->scanRecorder->prepareForRecord(qv7::QV7RecorderSettings(kCamera), nullptr, signal,
                                         [outcome](std::optional<qv7::QV7RecordInitError> error) {
                                             outcome->error = error;
                                             outcome->done = true;
                                         });
}

void awaitPrepared(const Outcome& outcome, const std::string& who) {
    awaitWork([&] { return outcome.done.load(); }, who + "'s preparation");
    if (outcome.error)
        fail(who + "'s preparation failed with " +
             std::to_string(static_cast<int>(*outcome.error)));
}

struct Stop {
    std::atomic<bool> done{false};
    std::string checked;  // what the completion found, read once `done`
};

// Records a take on a prepared side and stops it; the take is checked as the stop hands it
// over. Returns the frames it kept.
size_t recordAndStop(Side& side, const fs::path& folder, const std::string& who) {
    showFrames(*side.view, 2);
    side.scanRecorder->startRecord();
    showFrames(*side.view, kRecordedFrames);
    auto stop = std::make_shared<Stop>();
    side.scanRecorder->stopRecord([stop, folder](std::shared_ptr<qv7::ScanSequence> sequence,
                                                 std::optional<qv7::QV7RecordError> error) {
        if (error || !sequence) {
            stop->checked = "error the stop reported no sequence";
        } else {
            try {
                stop->checked = std::to_string(checkTake(folder));
            } catch (const Failure& failure) {
                stop->checked = "error " + failure.what;
            }
        }
        stop->done = true;
    });
    awaitWork([&] { return stop->done.load(); }, who + "'s stop");
    if (stop->checked.starts_with("error")) fail(who + ": " + stop->checked.substr(6));
    return std::stoul(stop->checked);
}

void handover(const fs::path& documents, int runs) {
    korvane::test::setUpSyntheticHost(documents, "org.example.sequence-host");
    auto& service = qv7::QV7ScanService::shared();
    for (int n = 0; n < runs; ++n) {
        auto recording = service.newRecording(/*withHead=*/false);
        if (!recording || !recording->bodySequence()) fail("no recording");
        const auto sequence = recording->bodySequence();
        const fs::path folder = sequence->rgb().parent_path();

        auto a = std::make_shared<Side>();
        auto aPrepared = std::make_shared<Outcome>();
        makeAndPrepare(a, sequence, aPrepared);
        awaitPrepared(*aPrepared, "A");
        showFrames(*a->view, 2);
        a->scanRecorder->startRecord();
        showFrames(*a->view, kRecordedFrames);

        // Inside A's `finished`: A goes, B comes on the same sequence and prepares.
        auto b = std::make_shared<Side>();
        auto bPrepared = std::make_shared<Outcome>();
        auto aStop = std::make_shared<Stop>();
        auto bPreparedFirst = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(a->mutex);
            a->onState = [a, b, bPrepared, sequence](qv7::RecordState state) {
                if (state != qv7::RecordState::finished) return;
                {
                    std::lock_guard lock(a->mutex);
                    a->onState = nullptr;
                }
                a->scanRecorder.reset();
                makeAndPrepare(b, sequence, bPrepared);
            };
        }
        // The host's only reference goes inside the stop (the recorder allows it).
        a->scanRecorder->stopRecord(
            [aStop, bPrepared, bPreparedFirst, folder](std::shared_ptr<qv7::ScanSequence> kept,
                                                       std::optional<qv7::QV7RecordError> error) {
                *bPreparedFirst = bPrepared->done.load();
                if (error || !kept) {
                    aStop->checked = "error the stop reported no sequence";
                } else {
                    try {
                        aStop->checked = std::to_string(checkTake(folder));
                    } catch (const Failure& failure) {
                        aStop->checked = "error " + failure.what;
                    }
                }
                aStop->done = true;
            });
        if (a->scanRecorder) fail("A was not let go inside its stop");
        awaitWork([&] { return aStop->done.load(); }, "A's stop");
        if (aStop->checked.starts_with("error"))
            fail("run " + std::to_string(n) + ", A's take: " + aStop->checked.substr(6));
        awaitPrepared(*bPrepared, "B");
        if (*bPreparedFirst)
            fail("run " + std::to_string(n) + ": B was prepared before A's stop reported");

        const size_t bFrames = recordAndStop(*b, folder, "B");
        b->scanRecorder.reset();
        awaitWork([&] { return a->ended->load() && b->ended->load(); }, "the recorders' ends");
        if (auto staged = korvane::test::stagedEntries(folder); !staged.empty())
            fail("run " + std::to_string(n) + " left " + korvane::test::joinedNames(staged));
        std::printf("run %d: A kept %s frames, then B was prepared and kept %zu\n", n,
                    aStop->checked.c_str(), bFrames);
        std::fflush(stdout);
    }
}

void otherProcess(const fs::path& self, const fs::path& documents) {
    korvane::test::setUpSyntheticHost(documents, "org.example.sequence-host");
    auto& service = qv7::QV7ScanService::shared();
    auto recording = service.newRecording(/*withHead=*/false);
    if (!recording || !recording->bodySequence()) fail("no recording");
    // Marked recorded so that the other process finds it in the index.
    if (auto error = service.recorded(recording)) fail("the recording cannot be marked recorded");
    const fs::path folder = recording->bodySequence()->rgb().parent_path();
    const std::vector<std::string> second{self.string(),      "second",      "--documents",
                                          documents.string(), "--recording", recording->id()};

    auto a = std::make_shared<Side>();
    auto prepared = std::make_shared<Outcome>();
    makeAndPrepare(a, recording->bodySequence(), prepared);
    awaitPrepared(*prepared, "A");
    showFrames(*a->view, 2);
    a->scanRecorder->startRecord();
    showFrames(*a->view, kRecordedFrames / 2);

    auto run = korvane::test::runChild(second, documents / "second-1.txt");
    if (!run.exitedWith(0)) fail("the other process: " + run.describe() + "\n" + run.output);
    if (run.line("prepare") != "refused storageError")
        fail("the other process prepared the sequence A records into:\n" + run.output);
    std::printf("while A records, the other process: prepare %s\n", run.line("prepare").c_str());

    showFrames(*a->view, kRecordedFrames / 2);
    auto stop = std::make_shared<Stop>();
    a->scanRecorder->stopRecord([stop, folder](std::shared_ptr<qv7::ScanSequence> kept,
                                               std::optional<qv7::QV7RecordError> error) {
        try {
            if (error || !kept) fail("A's stop reported no sequence");
            stop->checked = std::to_string(checkTake(folder));
        } catch (const Failure& failure) {
            stop->checked = "error " + failure.what;
        }
        stop->done = true;
    });
    awaitWork([&] { return stop->done.load(); }, "A's stop");
    if (stop->checked.starts_with("error")) fail("A's take: " + stop->checked.substr(6));
    std::printf("A kept %s frames\n", stop->checked.c_str());

    run = korvane::test::runChild(second, documents / "second-2.txt");
    if (!run.exitedWith(0) || run.line("prepare") != "done" || run.line("kept").empty())
        fail("the other process, once A had stopped: " + run.describe() + "\n" + run.output);
    std::printf("once A had stopped, the other process kept %s frames\n", run.line("kept").c_str());
    a->scanRecorder.reset();
}

void secondProcess(const fs::path& documents, const std::string& id) {
    korvane::test::setUpSyntheticHost(documents, "org.example.sequence-host");
    std::shared_ptr<qv7::ScanRecording> recording;
    for (auto& each : qv7::QV7ScanService::shared().notLoadedRecordings()) {
        if (each->id() == id) recording = each;
    }
    if (!recording || !recording->bodySequence()) fail("no recording " + id + " in the index");
    const fs::path folder = recording->bodySequence()->rgb().parent_path();
    auto side = std::make_shared<Side>();
    auto prepared = std::make_shared<Outcome>();
    makeAndPrepare(side, recording->bodySequence(), prepared);
    awaitWork([&] { return prepared->done.load(); }, "the preparation");
    if (prepared->error) {
        std::printf("prepare refused %s\n",
                    *prepared->error == qv7::QV7RecordInitError::storageError
                        ? "storageError"
                        : "with another error");
        side->scanRecorder.reset();
        return;
    }
    std::printf("prepare done\n");
    std::fflush(stdout);
    std::printf("kept %zu\n", recordAndStop(*side, folder, "the other process"));
    side->scanRecorder.reset();
}

int usage() {
    std::fprintf(stderr,
                 "usage: recorder-sequence-host handover [--runs N]\n"
                 "       recorder-sequence-host other-process\n"
                 "       recorder-sequence-host second --documents DIR --recording ID\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage();
    const std::string& mode = arguments[0];
    int status = 0;
    try {
        if (mode == "second") {
            if (arguments.size() != 5 || arguments[1] != "--documents" ||
                arguments[3] != "--recording")
                return usage();
            secondProcess(arguments[2], arguments[4]);
        } else {
            int runs = 20;
            if (mode == "handover" && arguments.size() == 3 && arguments[1] == "--runs") {
                const std::string& text = arguments[2];
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), runs);
                if (error != std::errc() || end != text.data() + text.size() || runs < 1)
                    return usage();
            } else if (arguments.size() != 1 || (mode != "handover" && mode != "other-process")) {
                return usage();
            }
            korvane::test::TemporaryFolder folder("recorder-sequence");
            if (mode == "handover") {
                handover(folder.path, runs);
            } else {
                otherProcess(fs::canonical("/proc/self/exe"), folder.path);
            }
            std::printf("whole\n");
        }
    } catch (const Failure& failure) {
        std::printf("error %s\n", failure.what.c_str());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}
