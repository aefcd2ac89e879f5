// recorder-callback-host: a host of the scan recorder that calls its recorder from inside the
// recorder's own calls to it, lets it go there, and ends at once. It links only the recorder's
// shared library and records from the synthetic camera.
//
//   recorder-callback-host calls [CASE]
//     One recorder for each case (or for case CASE alone), in one process:
//     1. prepares again inside `finished`: the stop completes with its whole sequence first,
//        then the preparation completes and the preview draws again;
//     2. cancels inside `scanning`: nothing is stored after it, and a later stop reports no
//        sequence;
//     3. prepares again while recording: the same;
//     4. lets go while recording, with frames waiting for the encoder: the take's files are
//        gone when the releasing call returns.
//     Prints one line per case, then "whole" (exit 0), or "error <what>" (exit 1).
//
//   recorder-callback-host exits [--runs N] [--place PLACE]
//     Runs itself N times (50 unless told), each run letting its recorder go at another place
//     (PLACES below, in turn; with --place, at PLACE every time) and returning from main at
//     once. Each run must exit with status 0 and leave its sequence folder as the place asks:
//     whole when the take was stopped, empty (hidden files included) when it was let go
//     unstopped. Prints one line per run as it starts and one as it is checked, then "whole"
//     (exit 0), or "error <what>" (exit 1).
//
//   recorder-callback-host let-go PLACE --documents DIR
//     One such run: prints "sequence <folder>" and returns from main as soon as the recorder
//     was let go at PLACE.
//
// A sequence is whole when "rgb.mp4" (counted by ffprobe) and "depth.zip" (raw deflate of the
// synthetic lidar's 256 × 192 float maps, when recorded with depth) hold as many frames as
// "timestamps.txt" has lines, at least one, and "camera_parameters.json" is there.
//
// Waits give up only when the work stops: while the process (or a run) uses the processor,
// however slowly on a busy machine, or the preview draws, it is waited for. What the
// recorder's calls touch is shared with them, so a call that comes after a wait gave up finds
// it still there. Bad arguments: exit 2.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qv7/recorder.h"
#include "qv7/scan_service.h"
#include "qv7/setup.h"
#include "tests/support/progress_wait.h"
#include "tests/support/recorder_host_checks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::test::checkWhole;
using korvane::test::fail;
using korvane::test::Failure;
using korvane::test::kNoDepth;

// The synthetic lidar's depth maps, as the depth stream stores them.
constexpr size_t kLidarDepthBytes = 256 * 192 * 4;

// Waits until `ready()` holds; gives up once the process has done no work for a stall limit.
template <class Ready>
void awaitWork(Ready ready, const std::string& what) {
    if (!korvane::test::waitWhileWorking(ready)) fail(what + " never came");
}

// The value of a future (std::future or std::shared_future), waited for while the process works.
template <class Future>
std::decay_t<decltype(std::declval<Future&>().get())> await(Future& future,
                                                            const std::string& what) {
    awaitWork([&] { return future.wait_for(0s) == std::future_status::ready; }, what);
    return future.get();
}

// Waits while the preview draws `frames` more frames.
void showFrames(const qv7::PreviewView& view, int frames) {
    const int until = view.drawnFrames() + frames;
    if (!korvane::test::waitWhileAdvancing(
            [&] { return view.drawnFrames() >= until; },
            [&] { return std::tuple(view.drawnFrames(), korvane::test::otherThreadsWork()); })) {
        fail("a preview frame never came");
    }
}

// The entries of a folder, hidden ones included, by name.
std::vector<std::string> entries(const fs::path& folder, bool hidden) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (hidden || name.front() != '.') names.push_back(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

const char* stateName(qv7::RecordState state) {
    switch (state) {
        case qv7::RecordState::ready:
            return "ready";
        case qv7::RecordState::scanning:
            return "scanning";
        case qv7::RecordState::finished:
            return "finished";
    }
    return "?";
}

using StopResult =
    std::pair<std::shared_ptr<qv7::ScanSequence>, std::optional<qv7::QV7RecordError>>;

// The host's side of one take: its only owner of the recorder, the states it was told, and
// what its callbacks do. Each action runs once, then is cleared.
struct Take : qv7::RecorderDelegate,
              qv7::RecorderFrameSelector,
              qv7::ImageFilter,
              qv7::SensorFilter,
              std::enable_shared_from_this<Take> {
    std::shared_ptr<qv7::ScanRecorder> scanRecorder;
    std::shared_ptr<qv7::ScanSequence> sequence;
    std::shared_ptr<qv7::PreviewView> view = qv7::PreviewView::make(90, 160);
    std::mutex mutex;  // guards the states and the actions
    std::vector<qv7::RecordState> states;
    std::function<void(qv7::RecordState)> onState;  // may stay armed: it filters the states
    std::function<void()> onOffer;
    std::function<void()> onFrame;
    std::function<void()> onSample;

    fs::path folder() const { return sequence->rgb().parent_path(); }

    void recorder(qv7::RecordState changed) override {
        std::function<void(qv7::RecordState)> act;
        {
            std::lock_guard lock(mutex);
            states.push_back(changed);
            act = onState;
        }
        if (act) act(changed);
    }
    void shouldStore(const qv7::PixelBuffer& rgb, const qv7::PixelBuffer& depth,
                     const qv7::Attachments& attachments, Completion completion) override {
        completion(rgb, depth, attachments);
        if (auto act = take(onOffer)) act();
    }
    int fps() const override { return 30; }
    void process(const qv7::PixelBuffer&, const qv7::PixelBuffer&,
                 const qv7::Attachments&) override {
        if (auto act = take(onFrame)) act();
    }
    void process(const qv7::AccelerometerData&) override { sample(); }
    void process(const qv7::GyroscopeData&) override { sample(); }
    void process(const qv7::ThermalData&) override { sample(); }

    std::function<void()> take(std::function<void()>& slot) {
        std::lock_guard lock(mutex);
        return std::exchange(slot, nullptr);
    }
    void arm(std::function<void()>& slot, std::function<void()> action) {
        std::lock_guard lock(mutex);
        slot = std::move(action);
    }
    void sample() {
        if (auto act = take(onSample)) act();
    }
    std::string told() {
        std::lock_guard lock(mutex);
        std::string text;
        for (auto state : states) text += std::string(text.empty() ? "" : " ") + stateName(state);
        return text;
    }
};

// The take's recorder for a new recording, prepared; the take is its delegate and its
// filters (the recorder keeps them), and its selector when asked.
std::shared_ptr<Take> prepareTake(qv7::CameraType camera, bool withSelector) {
    auto take = std::make_shared<Take>();
    auto recording = qv7::QV7ScanService::shared().newRecording(/*withHead=*/false);
    if (!recording || !recording->bodySequence()) fail("no recording");
    take->sequence = recording->bodySequence();
    take->scanRecorder = std::make_shared<qv7::ScanRecorder>(take->sequence, 180);
    take->scanRecorder->setPreviewView(take->view);
    take->scanRecorder->setDelegate(take);
    if (withSelector) take->scanRecorder->setSelector(take);
    auto prepared = std::make_shared<std::promise<std::optional<qv7::QV7RecordInitError>>>();
    auto preparedFuture = prepared->get_future();
    take->scanRecorder->prepareForRecord(
        qv7::QV7RecorderSettings(camera), take, take,
        [prepared](std::optional<qv7::QV7RecordInitError> error) { prepared->set_value(error); });
    if (await(preparedFuture, "the preparation")) fail("the preparation failed");
    showFrames(*take->view, 2);
    return take;
}

std::future<StopResult> stop(qv7::ScanRecorder& recorder,
                             std::function<void(const StopResult&)> inside = nullptr) {
    auto done = std::make_shared<std::promise<StopResult>>();
    auto future = done->get_future();
    recorder.stopRecord([done, inside](std::shared_ptr<qv7::ScanSequence> sequence,
                                       std::optional<qv7::QV7RecordError> error) {
        StopResult result{std::move(sequence), error};
        if (inside) inside(result);
        done->set_value(std::move(result));
    });
    return future;
}

// A stop that must not report a sequence: nothing was recorded since the take was thrown away.
void expectNoSequence(std::future<StopResult>& future, Take& take) {
    const auto [sequence, error] = await(future, "the stop's completion");
    if (sequence || !error) {
        fail("a stop reported a sequence that was thrown away (camera_parameters.json " +
             std::string(fs::exists(take.folder() / "camera_parameters.json") ? "there"
                                                                              : "missing") +
             ")");
    }
}

void expectNothingStored(Take& take) {
    for (const char* name : {"first.jpg", "timestamps.txt"}) {
        if (fs::exists(take.folder() / name)) fail(std::string("a frame was stored: ") + name);
    }
}

// The take's recorder let go when the case ends, by a failure too: the recorder ends before
// the process does (its filter, the take, holds it otherwise).
struct LetGoAtTheEnd {
    std::shared_ptr<Take> take;
    ~LetGoAtTheEnd() { take->scanRecorder.reset(); }
};

void report(int number, const std::string& what) {
    std::printf("case %d %s\n", number, what.c_str());
    std::fflush(stdout);
}

void calls(const fs::path& documents, int only) {
    korvane::test::setUpSyntheticHost(documents, "org.example.callback-host");
    const auto lidar = qv7::CameraType::lidar;

    if (only == 0 || only == 1) {  // 1. Prepared again inside `finished`.
        auto take = prepareTake(lidar, false);
        const LetGoAtTheEnd end{take};
        take->scanRecorder->startRecord();
        showFrames(*take->view, 20);
        // What the recorder's calls touch, shared with them.
        struct Shared {
            std::promise<std::optional<qv7::QV7RecordInitError>> prepared;
            std::shared_future<std::optional<qv7::QV7RecordInitError>> preparedFuture =
                prepared.get_future().share();
            std::atomic<bool> preparedBeforeStopEnded{false};
            std::atomic<bool> preparing{false};
            std::string whole;  // written by the stop's completion, read once it has run
        };
        auto shared = std::make_shared<Shared>();
        {
            std::lock_guard lock(take->mutex);
            // The take is the delegate, held by the recorder while it calls it.
            take->onState = [shared, self = take.get()](qv7::RecordState state) {
                if (state != qv7::RecordState::finished || shared->preparing.exchange(true)) return;
                self->scanRecorder->prepareForRecord(
                    qv7::QV7RecorderSettings(qv7::CameraType::lidar), self->shared_from_this(),
                    self->shared_from_this(),
                    [shared](std::optional<qv7::QV7RecordInitError> error) {
                        shared->prepared.set_value(error);
                    });
            };
        }
        const fs::path folder = take->folder();
        auto stopped = stop(*take->scanRecorder, [shared, folder](const StopResult& result) {
            shared->preparedBeforeStopEnded =
                shared->preparedFuture.wait_for(0s) == std::future_status::ready;
            if (result.second || !result.first) return;
            // The sequence is checked as the stop hands it over.
            try {
                shared->whole = std::to_string(checkWhole(folder, kLidarDepthBytes,
                                                          {"camera_parameters.json"})) +
                                " frames";
            } catch (const Failure& failure) {
                shared->whole = "error " + failure.what;
            }
        });
        const auto [sequence, error] = await(stopped, "the stop's completion");
        const std::string whole = shared->whole;
        if (error) fail("the stop failed with error " + std::to_string(static_cast<int>(*error)));
        if (!sequence) fail("the stop left no sequence");
        if (whole.starts_with("error")) fail(whole.substr(6));
        if (shared->preparedBeforeStopEnded) fail("the preparation completed before the stop");
        auto preparedFuture = shared->preparedFuture;
        if (await(preparedFuture, "the new preparation")) fail("the new preparation failed");
        showFrames(*take->view, 5);
        if (take->told() != "ready scanning finished ready")
            fail("the delegate was told " + take->told());
        report(1, "prepared inside finished: the stop kept " + whole +
                      ", then the preview drew again");
        take->scanRecorder.reset();
    }
    if (only == 0 || only == 2) {  // 2. Cancelled inside `scanning`.
        auto take = prepareTake(lidar, false);
        const LetGoAtTheEnd end{take};
        auto cancelled = std::make_shared<std::promise<void>>();
        auto cancelledFuture = cancelled->get_future();
        {
            std::lock_guard lock(take->mutex);
            take->onState =
                [cancelled, self = take.get(),
                 once = std::make_shared<std::atomic<bool>>(false)](qv7::RecordState state) {
                    if (state == qv7::RecordState::scanning && !once->exchange(true))
                        self->scanRecorder->cancelRecord([cancelled] { cancelled->set_value(); });
                };
        }
        take->scanRecorder->startRecord();
        await(cancelledFuture, "the cancel's completion");
        showFrames(*take->view, 20);
        expectNothingStored(*take);
        auto stopped = stop(*take->scanRecorder);
        expectNoSequence(stopped, *take);
        if (take->told() != "ready scanning ready finished")
            fail("the delegate was told " + take->told());
        report(2, "cancelled inside scanning: nothing stored after it, the stop kept nothing");
        take->scanRecorder.reset();
    }
    if (only == 0 || only == 3) {  // 3. Prepared again while recording.
        auto take = prepareTake(lidar, false);
        const LetGoAtTheEnd end{take};
        take->scanRecorder->startRecord();
        showFrames(*take->view, 20);
        auto prepared = std::make_shared<std::promise<std::optional<qv7::QV7RecordInitError>>>();
        auto preparedFuture = prepared->get_future();
        take->scanRecorder->prepareForRecord(
            qv7::QV7RecorderSettings(lidar), take, take,
            [prepared](std::optional<qv7::QV7RecordInitError> error) {
                prepared->set_value(error);
            });
        if (await(preparedFuture, "the new preparation")) fail("the new preparation failed");
        showFrames(*take->view, 20);
        expectNothingStored(*take);
        auto stopped = stop(*take->scanRecorder);
        expectNoSequence(stopped, *take);
        report(3, "prepared while recording: nothing stored after it, the stop kept nothing");
        take->scanRecorder.reset();
    }
    if (only == 0 || only == 4) {  // 4. Let go while recording, the encoder behind.
        auto take = prepareTake(qv7::CameraType::trueDepth, false);
        const LetGoAtTheEnd end{take};
        take->scanRecorder->startRecord();
        showFrames(*take->view, 30);
        const auto before = std::chrono::steady_clock::now();
        take->scanRecorder.reset();
        const auto took = std::chrono::steady_clock::now() - before;
        if (auto left = entries(take->folder(), false); !left.empty())
            fail("the take let go left " + joined(left));
        report(4, "let go while recording: its files went (" +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                      " ms)");
    }
}

// --- Letting go and ending at once ----------------------------------------------------------

// Where a run lets its recorder go, and whether the take was stopped there.
struct Place {
    const char* name;
    bool stopped;
};
const Place kPlaces[] = {
    {"ready-in-prepare", false},        {"prepare-completion", false}, {"image-filter", false},
    {"sensor-filter", false},           {"scanning-in-start", false},  {"selector", false},
    {"sensor-filter-recording", false}, {"recording", false},          {"ready-in-cancel", false},
    {"cancel-completion", false},       {"finished-in-stop", true},    {"stop-completion", true},
};

// What a run's recorder may still call once main has returned (a stop's completion, the
// delegate): statics, made before the recorder, so the exit destroys them after it has ended.
std::shared_ptr<Take> runTake;
std::atomic<bool> runLetGo{false};

// One run: lets go at `place` and returns.
int letGo(const std::string& place, const fs::path& documents) {
    korvane::test::setUpSyntheticHost(documents, "org.example.callback-host");
    const auto camera = qv7::CameraType::rgbBack;
    runTake = std::make_shared<Take>();
    auto* take = &runTake;
    Take& host = *runTake;
    std::atomic<bool>* gone = &runLetGo;
    const auto letGoNow = [&host, gone] {
        host.scanRecorder.reset();
        *gone = true;
    };
    auto recording = qv7::QV7ScanService::shared().newRecording(/*withHead=*/false);
    if (!recording || !recording->bodySequence()) fail("no recording");
    host.sequence = recording->bodySequence();
    std::printf("sequence %s\n", host.folder().c_str());
    std::fflush(stdout);
    host.scanRecorder = std::make_shared<qv7::ScanRecorder>(host.sequence, 180);
    host.scanRecorder->setPreviewView(host.view);
    host.scanRecorder->setDelegate(*take);
    if (place == "selector") host.scanRecorder->setSelector(*take);
    const auto onState = [&](qv7::RecordState wanted) {
        std::lock_guard lock(host.mutex);
        host.onState = [&host, wanted, letGoNow](qv7::RecordState state) {
            if (state != wanted) return;
            {
                std::lock_guard lock(host.mutex);
                host.onState = nullptr;
            }
            letGoNow();
        };
    };

    if (place == "ready-in-prepare") onState(qv7::RecordState::ready);
    if (place == "image-filter") host.arm(host.onFrame, letGoNow);
    if (place == "sensor-filter") host.arm(host.onSample, letGoNow);
    bool prepared = false;
    host.scanRecorder->prepareForRecord(qv7::QV7RecorderSettings(camera), *take, *take,
                                        [&](std::optional<qv7::QV7RecordInitError> error) {
                                            prepared = !error;
                                            if (place == "prepare-completion") letGoNow();
                                        });
    if (!prepared) fail("the preparation failed");
    if (*gone && place.find("prepare") != std::string::npos) return 0;
    if (place == "image-filter" || place == "sensor-filter") {
        awaitWork([&] { return gone->load(); }, "the call that lets go");
        return 0;
    }
    showFrames(*host.view, 2);

    if (place == "scanning-in-start") onState(qv7::RecordState::scanning);
    host.scanRecorder->startRecord();
    if (*gone) return 0;
    // A few frames stored: every third one.
    showFrames(*host.view, 8);
    if (place == "selector") host.arm(host.onOffer, letGoNow);
    if (place == "sensor-filter-recording") host.arm(host.onSample, letGoNow);
    if (place == "recording") letGoNow();
    if (place == "selector" || place == "sensor-filter-recording" || place == "recording") {
        awaitWork([&] { return gone->load(); }, "the call that lets go");
        return 0;
    }

    if (place == "ready-in-cancel" || place == "cancel-completion") {
        if (place == "ready-in-cancel") onState(qv7::RecordState::ready);
        host.scanRecorder->cancelRecord([&] {
            if (place == "cancel-completion") letGoNow();
        });
        return 0;
    }
    if (place == "finished-in-stop") onState(qv7::RecordState::finished);
    const bool inCompletion = place == "stop-completion";
    host.scanRecorder->stopRecord([&host, gone, inCompletion](std::shared_ptr<qv7::ScanSequence>,
                                                              std::optional<qv7::QV7RecordError>) {
        if (!inCompletion) return;
        host.scanRecorder.reset();
        *gone = true;
    });
    awaitWork([&] { return gone->load(); }, "the call that lets go");
    return 0;
}

// The run's exit: its status once it ended; gives up once the run (and the ffprobe it may
// start) has done no work for a stall limit.
int awaitExit(pid_t child) {
    int status = 0;
    bool failed = false;
    const auto ended = [&] {
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        failed = waited < 0;
        return waited == child || failed;
    };
    if (!korvane::test::waitWhileAdvancing(ended,
                                           [&] { return korvane::test::processTreeWork(child); })) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        fail("a run stopped working without ending");
    }
    if (failed) fail("waitpid failed");
    return status;
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// The runs, at `only` (every place in turn when none).
void exits(const fs::path& self, const fs::path& root, int runs, const Place* only) {
    const size_t places = std::size(kPlaces);
    for (int n = 0; n < runs; ++n) {
        const Place& place = only ? *only : kPlaces[static_cast<size_t>(n) % places];
        std::printf("run %d %s\n", n, place.name);
        std::fflush(stdout);
        const fs::path documents = root / ("run-" + std::to_string(n));
        fs::create_directories(documents);
        const fs::path out = documents / "out.txt";
        std::vector<std::string> arguments{self.string(), "let-go", place.name, "--documents",
                                           documents.string()};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) fail("cannot start a run");
        const int status = awaitExit(child);

        std::ifstream in(out);
        std::string line, folder, output;
        while (std::getline(in, line)) {
            output += line + "\n";
            if (line.starts_with("sequence ")) folder = line.substr(9);
        }
        const std::string what = "run " + std::to_string(n) + " " + place.name;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail(what + ": " + describe(status) + "\n" + output);
        if (folder.empty()) fail(what + " named no sequence\n" + output);
        std::string left;
        if (place.stopped) {
            left = std::to_string(checkWhole(folder, kNoDepth, {"camera_parameters.json"})) +
                   " frames kept";
        } else if (auto names = entries(folder, true); !names.empty()) {
            fail(what + ": the take let go left " + joined(names));
        } else {
            left = "nothing left";
        }
        std::printf("%s: %s\n", what.c_str(), left.c_str());
        std::fflush(stdout);
        fs::remove_all(documents);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: recorder-callback-host calls [1-4]\n"
                 "       recorder-callback-host exits [--runs N] [--place PLACE]\n"
                 "       recorder-callback-host let-go PLACE --documents DIR\n");
    return 2;
}

// A new temporary folder, removed when the value goes.
struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "recorder-callback-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fail("cannot make a temporary folder");
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage();
    const std::string& mode = arguments[0];
    if (mode == "let-go") {
        if (arguments.size() != 4 || arguments[2] != "--documents") return usage();
        bool known = false;
        for (const Place& place : kPlaces) known = known || arguments[1] == place.name;
        if (!known) return usage();
        try {
            return letGo(arguments[1], arguments[3]);
        } catch (const Failure& failure) {
            std::printf("error %s\n", failure.what.c_str());
            std::fflush(stdout);
            return 1;
        }
    }
    int runs = 50;
    int only = 0;
    const auto number = [](const std::string& text, int minimum, int maximum) {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
            value > maximum) {
            return std::optional<int>();
        }
        return std::optional<int>(value);
    };
    const Place* place = nullptr;
    if (mode == "exits" && arguments.size() % 2 == 1) {
        for (size_t i = 1; i + 1 < arguments.size(); i += 2) {
            if (arguments[i] == "--runs") {
                const auto given = number(arguments[i + 1], 1, 100000);
                if (!given) return usage();
                runs = *given;
            } else if (arguments[i] == "--place") {
                for (const Place& known : kPlaces) {
                    if (arguments[i + 1] == known.name) place = &known;
                }
                if (!place) return usage();
            } else {
                return usage();
            }
        }
    } else if (mode == "calls" && arguments.size() == 2) {
        const auto given = number(arguments[1], 1, 4);
        if (!given) return usage();
        only = *given;
    } else if (arguments.size() != 1 || (mode != "calls" && mode != "exits")) {
        return usage();
    }
    int status = 0;
    try {
        TemporaryFolder folder;
        if (mode == "calls") {
            calls(folder.path, only);
        } else {
            exits(fs::canonical("/proc/self/exe"), folder.path, runs, place);
        }
        std::printf("whole\n");
    } catch (const Failure& failure) {
        std::printf("error %s\n", failure.what.c_str());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}
