// recorder-record-host: a host of the scan recorder that records one body sequence from the
// synthetic camera, as an app would: a new recording, a recorder with a preview, prepare,
// start once the preview runs, a short recording, stop, and the recording marked as recorded. It
// links only the recorder's shared library.
//
//   recorder-record-host --documents DIR --camera rgbBack|rgbFront|trueDepth|lidar
//                        [--frames N] [--height H] [--preview FILE.png] [--hold FILE]
//
// It records while the preview shows N frames (20 unless told), so a loaded machine records
// as many frames as an idle one; it gives up only when the preview stops drawing. Numbers are whole
// decimal numbers (N at least 1); anything else, an unknown option or an option without its value
// prints the usage (exit 2).
//
// Prints each state change ("state ready", ...), then "recorded <sequence folder>" (exit 0),
// or "error <what>" (exit 1). With --preview it writes the preview view as a PNG after stop.
// With --hold it prints "holding" after stop and waits until FILE exists before it marks the
// recording as recorded (tests that interleave two hosts on one documents folder).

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

        std::promise<std::optional<qv7::QV7RecordInitError>> prepared;
        recorder.prepareForRecord(
            qv7::QV7RecorderSettings(*type), nullptr, nullptr,
            [&](std::optional<qv7::QV7RecordInitError> error) { prepared.set_value(error); });
        if (prepared.get_future().get()) return fail("prepare");
        // Like a user, start once the preview runs: two frames drawn means the first one has
        // been through the recorder.
        // Both waits give up only once the preview has drawn nothing for a whole stall limit.
        const auto drawn = [&] { return view->drawnFrames(); };
        if (!korvane::test::waitWhileAdvancing([&] { return drawn() >= 2; }, drawn))
            return fail("no preview");
        const int before = view->drawnFrames();
        recorder.startRecord();
        if (!korvane::test::waitWhileAdvancing([&] { return drawn() >= before + frames; }, drawn))
            return fail("the camera stopped");
        std::promise<std::optional<qv7::QV7RecordError>> stopped;
        recorder.stopRecord([&](std::shared_ptr<qv7::ScanSequence> sequence,
                                std::optional<qv7::QV7RecordError> error) {
            recorded = std::move(sequence);
            stopped.set_value(error);
        });
        if (stopped.get_future().get() || !recorded) return fail("stop");
    }
    if (!hold.empty()) {
        std::printf("holding\n");
        std::fflush(stdout);
        for (int waited = 0; !std::filesystem::exists(hold); waited += 10) {
            if (waited > 120000) return fail("held too long");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (auto error = service.recorded(recording)) return fail("recorded");
    if (!preview.empty() && !view->writePNG(preview)) return fail("preview");
    std::printf("recorded %s\n", recorded->rgb().parent_path().c_str());
    std::fflush(stdout);
    return 0;
}
