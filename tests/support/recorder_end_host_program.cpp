// recorder-end-host: a host of the scan recorder that ends its process while the recorder
// works: returning from main while a stop it no longer holds writes, or calling std::exit
// while the recorder records, from its own thread or from inside the recorder's calls. It
// links only the recorder's shared library and records from the synthetic trueDepth camera
// (its colour movie is encoded at 1920 × 2560, so the encoder is busy when the process ends).
//
//   recorder-end-host runs [--runs N] [--places PLACE,PLACE...]
//     Runs itself N times (9 unless told), going round the places (all unless told). Each run
//     must end with status 0 (no crash, no sanitizer report) and leave its sequence folder
//     whole or empty as the place asks (PLACES below), with no staged file in it (hidden
//     files included). A sequence is whole when "rgb.mp4" (counted by ffprobe) and
//     "depth.zip" (raw deflate of 240 × 320 half-float maps) hold as many frames as
//     "timestamps.txt" has lines, at least one, with "first.jpg" and
//     "camera_parameters.json". Prints one line per run, then "whole" (exit 0), or
//     "error <what>" (exit 1).
//
//   recorder-end-host run PLACE --documents DIR
//     One run: prints "sequence <folder>", then ends the process at PLACE.
//
// Waits give up only when the work stops: while the process (or a run) uses the processor,
// however slowly on a busy machine, it is waited for. Bad arguments: exit 2.

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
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
using korvane::test::fail;
using korvane::test::Failure;

// The synthetic trueDepth camera's depth maps, as the depth stream stores them.
constexpr size_t kDepthFrameBytes = 240 * 320 * 2;
// Preview frames shown while a take records (one in three is stored): a few stored frames;
// the 1920 × 2560 encoder is still at work on them when the process ends.
constexpr int kRecordedFrames = 15;

// What a run leaves in its sequence folder.
enum class Left {
    whole,    // the take, whole
    nothing,  // no entry at all: the take was thrown away
    stopped,  // the stop's completion ran: whole when it reported the sequence, else nothing
};

struct Place {
    const char* name;
    Left left;
};
const Place kPlaces[] = {
    // main returns with a stop in progress that only the stop's completion holds.
    {"stop-in-progress", Left::stopped},
    // std::exit inside `scanning`, as the preparation completes (the chain just started), and
    // once the preview runs (the colour encoder open).
    {"exit-in-scanning-at-once", Left::nothing},
    {"exit-in-scanning", Left::nothing},
    // std::exit from the host's thread while recording, the recorder held on its stack.
    {"exit-while-recording", Left::nothing},
    // main returns while recording, the recorder held by a static of the host's.
    {"return-while-recording", Left::nothing},
    // std::exit inside the recorder's calls.
    {"exit-in-offer", Left::nothing},
    {"exit-in-image-filter", Left::nothing},
    {"exit-in-finished", Left::nothing},
    {"exit-in-stop-completion", Left::whole},
    // std::exit inside the completion of a second recorder's preparation, made on the same
    // sequence inside the first's `finished`: the preparation waited for the first's stop,
    // and then removed its take, as every preparation resets the sequence.
    {"exit-in-waiting-prepare", Left::nothing},
};

const Place* findPlace(const std::string& name) {
    for (const Place& place : kPlaces) {
        if (name == place.name) return &place;
    }
    return nullptr;
}

// Waits while the preview draws `frames` more frames.
void showFrames(const qv7::PreviewView& view, int frames) {
    const int until = view.drawnFrames() + frames;
    awaitWork([&] { return view.drawnFrames() >= until; }, "a preview frame");
}

// The host's side of the run's recorder: its delegate, selector and filters. Each action runs
// once, then is cleared.
struct Host : qv7::RecorderDelegate,
              qv7::RecorderFrameSelector,
              qv7::ImageFilter,
              qv7::SensorFilter {
    std::mutex mutex;
    std::optional<qv7::RecordState> exitWhen;  // std::exit when told this state
    std::function<void(qv7::RecordState)> onState;
    std::function<void()> onOffer;
    std::function<void()> onFrame;

    void recorder(qv7::RecordState changed) override {
        bool exitNow = false;
        std::function<void(qv7::RecordState)> act;
        {
            std::lock_guard lock(mutex);
            exitNow = exitWhen == changed;
            act = onState;
        }
        if (exitNow) endHere("recorder(changed)");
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
    void process(const qv7::AccelerometerData&) override {}
    void process(const qv7::GyroscopeData&) override {}
    void process(const qv7::ThermalData&) override {}

    std::function<void()> take(std::function<void()>& slot) {
        std::lock_guard lock(mutex);
        return std::exchange(slot, nullptr);
    }
    void arm(std::function<void()>& slot, std::function<void()> action) {
        std::lock_guard lock(mutex);
        slot = std::move(action);
    }
    static void endHere(const char* where) {
        std::printf("exit in %s\n", where);
        std::fflush(stdout);
        std::exit(0);
    }
};

// A static of the host's, made before the recorder: it holds the recorder when main returns.
std::shared_ptr<qv7::ScanRecorder> keptRecorder;

int runAt(const Place& place, const fs::path& documents) {
    korvane::test::setUpSyntheticHost(documents, "org.example.end-host");
    const std::string name = place.name;
    auto host = std::make_shared<Host>();
    auto recording = qv7::QV7ScanService::shared().newRecording(/*withHead=*/false);
    if (!recording || !recording->bodySequence()) fail("no recording");
    std::printf("sequence %s\n", recording->bodySequence()->rgb().parent_path().c_str());
    std::fflush(stdout);
    auto view = qv7::PreviewView::make(90, 160);
    auto recorder = std::make_shared<qv7::ScanRecorder>(recording->bodySequence(), 180);
    recorder->setPreviewView(view);
    recorder->setDelegate(host);
    if (name == "exit-in-offer") recorder->setSelector(host);
    if (name == "exit-in-image-filter") host->arm(host->onFrame, [] { Host::endHere("a frame"); });

    std::atomic<bool> prepared{false};
    std::optional<qv7::QV7RecordInitError> prepareError;
    recorder->prepareForRecord(qv7::QV7RecorderSettings(qv7::CameraType::trueDepth), host, host,
                               [&](std::optional<qv7::QV7RecordInitError> error) {
                                   prepareError = error;
                                   prepared = true;
                               });
    awaitWork([&] { return prepared.load(); }, "the preparation");
    if (prepareError) fail("the preparation failed");
    if (name == "exit-in-image-filter") {
        korvane::test::awaitTheEnd();
    }
    if (name == "exit-in-scanning-at-once") {
        std::lock_guard lock(host->mutex);
        host->exitWhen = qv7::RecordState::scanning;
    } else {
        showFrames(*view, 2);
    }
    if (name == "exit-in-scanning") {
        std::lock_guard lock(host->mutex);
        host->exitWhen = qv7::RecordState::scanning;
    }
    recorder->startRecord();
    showFrames(*view, kRecordedFrames);

    if (name == "exit-while-recording") Host::endHere("the host's thread");
    if (name == "return-while-recording") {
        keptRecorder = std::move(recorder);
        std::printf("return from main\n");
        std::fflush(stdout);
        return 0;
    }
    if (name == "exit-in-offer") {
        host->arm(host->onOffer, [] { Host::endHere("a selector's offer"); });
        korvane::test::awaitTheEnd();
    }
    if (name == "exit-in-finished") {
        std::lock_guard lock(host->mutex);
        host->exitWhen = qv7::RecordState::finished;
    }
    auto secondView = qv7::PreviewView::make(90, 160);
    if (name == "exit-in-waiting-prepare") {
        std::lock_guard lock(host->mutex);
        host->onState = [&, sequence = recording->bodySequence()](qv7::RecordState state) {
            if (state != qv7::RecordState::finished) return;
            // The host lets the first recorder go, and makes and keeps the second.
            recorder.reset();
            keptRecorder = std::make_shared<qv7::ScanRecorder>(sequence, 180);
            keptRecorder->setPreviewView(secondView);
            keptRecorder->prepareForRecord(qv7::QV7RecorderSettings(qv7::CameraType::trueDepth),
                                           nullptr, nullptr,
                                           [](std::optional<qv7::QV7RecordInitError>) {
                                               Host::endHere("a preparation's completion");
                                           });
        };
    }
    const bool exitInCompletion = name == "exit-in-stop-completion";
    const bool exitLater = exitInCompletion || name == "exit-in-waiting-prepare";
    // The completion holds the recorder; the host lets go of its own reference.
    recorder->stopRecord([recorder, exitInCompletion](std::shared_ptr<qv7::ScanSequence> sequence,
                                                      std::optional<qv7::QV7RecordError> error) {
        std::printf("completion %s\n", sequence && !error ? "sequence" : "error");
        std::fflush(stdout);
        if (exitInCompletion) Host::endHere("the stop's completion");
    });
    recorder.reset();
    if (exitLater) korvane::test::awaitTheEnd();
    std::printf("return from main\n");
    std::fflush(stdout);
    return 0;
}

void checkRun(const Place& place, const korvane::test::ChildRun& run, const std::string& what) {
    if (!run.exitedWith(0)) fail(what + ": " + run.describe() + "\n" + run.output);
    const fs::path folder = run.line("sequence");
    if (folder.empty()) fail(what + " named no sequence\n" + run.output);
    if (auto staged = korvane::test::stagedEntries(folder); !staged.empty())
        fail(what + " left " + korvane::test::joinedNames(staged) + "\n" + run.output);
    Left left = place.left;
    if (left == Left::stopped) {
        const std::string completion = run.line("completion");
        if (completion.empty()) fail(what + ": the stop's completion never ran\n" + run.output);
        left = completion == "sequence" ? Left::whole : Left::nothing;
    }
    if (left == Left::whole) {
        try {
            korvane::test::checkWhole(folder, kDepthFrameBytes,
                                      {"camera_parameters.json", "first.jpg"});
        } catch (const Failure& failure) {
            fail(what + ": " + failure.what + "\n" + run.output);
        }
    } else if (auto names = korvane::test::folderEntries(folder, true); !names.empty()) {
        fail(what + " left " + korvane::test::joinedNames(names) + "\n" + run.output);
    }
}

void runs(const fs::path& self, const fs::path& root, int count,
          const std::vector<const Place*>& places) {
    for (int n = 0; n < count; ++n) {
        const Place& place = *places[static_cast<size_t>(n) % places.size()];
        const fs::path documents = root / ("run-" + std::to_string(n));
        fs::create_directories(documents);
        const auto run = korvane::test::runChild(
            {self.string(), "run", place.name, "--documents", documents.string()},
            documents / "out.txt");
        const std::string what = "run " + std::to_string(n) + " " + place.name;
        checkRun(place, run, what);
        std::printf("%s: status 0, %s\n", what.c_str(),
                    korvane::test::folderEntries(run.line("sequence"), true).empty()
                        ? "nothing left"
                        : "the take whole");
        std::fflush(stdout);
        fs::remove_all(documents);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: recorder-end-host runs [--runs N] [--places PLACE,PLACE...]\n"
                 "       recorder-end-host run PLACE --documents DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage();
    if (arguments[0] == "run") {
        if (arguments.size() != 4 || arguments[2] != "--documents") return usage();
        const Place* place = findPlace(arguments[1]);
        if (!place) return usage();
        try {
            return runAt(*place, arguments[3]);
        } catch (const Failure& failure) {
            std::printf("error %s\n", failure.what.c_str());
            std::fflush(stdout);
            return 1;
        }
    }
    if (arguments[0] != "runs") return usage();
    int count = static_cast<int>(std::size(kPlaces));
    std::vector<const Place*> places;
    for (size_t i = 1; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size()) return usage();
        const std::string& value = arguments[i + 1];
        if (arguments[i] == "--runs") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), count);
            if (error != std::errc() || end != value.data() + value.size() || count < 1)
                return usage();
        } else if (arguments[i] == "--places") {
            std::istringstream names(value);
            for (std::string name; std::getline(names, name, ',');) {
                const Place* place = findPlace(name);
                if (!place) return usage();
                places.push_back(place);
            }
        } else {
            return usage();
        }
    }
    if (places.empty()) {
        for (const Place& place : kPlaces) places.push_back(&place);
    }
    int status = 0;
    try {
        korvane::test::TemporaryFolder folder("recorder-end");
        runs(fs::canonical("/proc/self/exe"), folder.path, count, places);
        std::printf("whole\n");
    } catch (const Failure& failure) {
        std::printf("error %s\n", failure.what.c_str());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}
