// recorder-record-host: a host of the scan recorder that records one body sequence from the
// synthetic camera, as an app would: a new recording, a recorder with a preview, prepare,
// start once the preview runs, a short recording, stop, and the recording marked as recorded. It
// links only the recorder's shared library.
//
//   recorder-record-host --documents DIR --camera rgbBack|rgbFront|trueDepth|lidar
//                        [--frames N] [--height H] [--preview FILE.png] [--hold FILE]
//
// It records at least N frames (20 unless told), counted by the preview, so a loaded machine
// records as many frames as an idle one. Its waits give up only when the work stops: the preview
// draws no frame and the process computes nothing (an encoder opening or flushing a large movie
// writes nothing for long stretches) for a whole stall limit. Numbers are whole decimal
// numbers (N at least 1); anything else, an unknown option or an option without its value
// prints the usage (exit 2).
//
// Prints each step as it comes ("preparing", "state ready", "started", "stopping", "state
// finished", ...), so that the output of a run that never ends says where it stood; then
// "recorded <sequence folder>" (exit 0), or "error <what>" (exit 1). With --preview it writes
// the preview view as a PNG after stop. With --hold it prints "holding" after stop and waits
// until FILE exists before it marks the recording as recorded (tests that interleave two hosts
// on one documents folder); it gives up when whoever reads its output has gone.

#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "qv7/recorder.h"
#include "qv7/scan_service.h"
#include "qv7/setup.h"
#include "tests/support/progress_wait.h"
#include "tests/support/recorder_host_checks.h"

namespace {

class PrintedStates final : public qv7::RecorderDelegate {
  public:
    void recorder(qv7::RecordState changed) override {
        const char* names[] = {"ready", "scanning", "finished"};
        std::printf("state %s\n", names[static_cast<int>(changed)]);
        std::fflush(stdout);
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: recorder-record-host --documents DIR --camera "
                 "rgbBack|rgbFront|trueDepth|lidar [--frames N] [--height H] "
                 "[--preview FILE] [--hold FILE]\n");
    return 2;
}

// A whole decimal number and nothing else, within [minimum, maximum].
std::optional<int> wholeNumber(std::string_view text, int minimum, int maximum) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

int fail(const std::string& what) {
    std::printf("error %s\n", what.c_str());
    std::fflush(stdout);
    return 1;
}

void step(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// Whether standard output still has a reader (a pipe whose reader has gone reports an error).
bool readerThere() {
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, 0) <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string documents, camera = "rgbBack", preview, hold;
    int frames = 20;
    int height = 180;
    if (argc % 2 != 1) return usage();  // an option without its value
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--documents") {
            documents = value;
        } else if (name == "--camera") {
            camera = value;
        } else if (name == "--frames" || name == "--height") {
            const auto number = wholeNumber(value, name == "--frames" ? 1 : 0, 100000);
            if (!number) {
                std::fprintf(stderr, "recorder-record-host: %s is not a number for %s\n", value,
                             name.c_str());
                return usage();
            }
            (name == "--frames" ? frames : height) = *number;
        } else if (name == "--preview") {
            preview = value;
        } else if (name == "--hold") {
            hold = value;
        } else {
            std::fprintf(stderr, "recorder-record-host: unknown option %s\n", name.c_str());
            return usage();
        }
    }
    const std::pair<const char*, qv7::CameraType> types[] = {
        {"lidar", qv7::CameraType::lidar},
        {"trueDepth", qv7::CameraType::trueDepth},
        {"rgbBack", qv7::CameraType::rgbBack},
        {"rgbFront", qv7::CameraType::rgbFront},
    };
    std::optional<qv7::CameraType> type;
    for (const auto& [text, value] : types) {
        if (camera == text) type = value;
    }
    if (documents.empty() || !type) return usage();

    korvane::test::setUpSyntheticHost(documents, "org.example.record-host", "3.2", "77");

    auto& service = qv7::QV7ScanService::shared();
    auto recording = service.newRecording(/*withHead=*/false);
    if (!recording || !recording->bodySequence()) return fail("no recording");

    auto delegate = std::make_shared<PrintedStates>();
    auto view = qv7::PreviewView::make(180, 320);
    std::shared_ptr<qv7::ScanSequence> recorded;
    {
        qv7::ScanRecorder recorder(recording->bodySequence(), height);
        recorder.setDelegate(delegate);
        recorder.setPreviewView(view);
        if (!recorder.canUse(*type, qv7::ScanSequenceType::body()))
            return fail("the camera is not offered");

        // What the completions hand over, shared with them: a completion that comes after a
        // wait gave up finds it still there.
        struct Outcomes {
            std::promise<std::optional<qv7::QV7RecordInitError>> prepared;
            std::promise<std::optional<qv7::QV7RecordError>> stopped;
            std::shared_ptr<qv7::ScanSequence> recorded;
        };
        auto outcomes = std::make_shared<Outcomes>();
        auto prepared = outcomes->prepared.get_future();
        auto stopped = outcomes->stopped.get_future();
        const auto ready = [](auto& future) {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        // Every wait goes on while the preview draws or the process computes.
        const auto drawn = [&] { return view->drawnFrames(); };
        const auto work = [&] { return std::tuple(drawn(), korvane::test::otherThreadsWork()); };
        step("preparing");
        recorder.prepareForRecord(qv7::QV7RecorderSettings(*type), nullptr, nullptr,
                                  [outcomes](std::optional<qv7::QV7RecordInitError> error) {
                                      outcomes->prepared.set_value(error);
                                  });
        if (!korvane::test::waitWhileAdvancing([&] { return ready(prepared); }, work))
            return fail("prepare never completed");
        if (prepared.get()) return fail("prepare");
        // Like a user, start once the preview runs: two frames drawn means the first one has
        // been through the recorder.
        if (!korvane::test::waitWhileAdvancing([&] { return drawn() >= 2; }, work))
            return fail("no preview");
        recorder.startRecord();
        step("started");
        // The preview draws a frame just before the recorder takes it: every frame drawn once
        // the start has returned is recorded, and once one more is drawn the one before it has
        // been through the recorder.
        const int before = view->drawnFrames();
        if (!korvane::test::waitWhileAdvancing([&] { return drawn() > before + frames; }, work))
            return fail("the camera stopped");
        step("stopping");
        recorder.stopRecord([outcomes](std::shared_ptr<qv7::ScanSequence> sequence,
                                       std::optional<qv7::QV7RecordError> error) {
            outcomes->recorded = std::move(sequence);
            outcomes->stopped.set_value(error);
        });
        if (!korvane::test::waitWhileAdvancing([&] { return ready(stopped); }, work))
            return fail("the stop never completed");
        if (stopped.get() || !outcomes->recorded) return fail("stop");
        recorded = outcomes->recorded;
        step("stopped");
    }
    if (!hold.empty()) {
        step("holding");
        while (!std::filesystem::exists(hold)) {
            if (!readerThere()) return fail("nobody waits for the hold");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (auto error = service.recorded(recording)) return fail("recorded");
    if (!preview.empty() && !view->writePNG(preview)) return fail("preview");
    std::printf("recorded %s\n", recorded->rgb().parent_path().c_str());
    std::fflush(stdout);
    return 0;
}
