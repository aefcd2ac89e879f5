// recorder-lifecycle-host: a host of the scan recorder that links only its shared library and
// uses it the ways a host may, one recorder per take on the synthetic camera, in one process:
//
//   1. records and stops from a selector's offer on the capture thread;
//   2. records and stops, letting its only owner of the recorder go when told `finished`;
//   3. records and lets the recorder go from a sensor filter's sample while recording (the
//      take is abandoned: it leaves no movie);
//   4. records, cancels, records again in the same recorder and stops.
//
// Every sequence a stop leaves must be whole: as many frames in "rgb.mp4" (counted by
// ffprobe) and in "depth.zip" (raw deflate of 240 × 320 half-float maps) as lines in
// "timestamps.txt", and at least one. The takes are short (a few stored frames each): what is
// checked is how each ends, not how much it holds.
//
// Its waits give up only when the work stops advancing: for a whole stall limit the preview
// drew no new frame and the process used no processor time (an encoder opening or flushing
// its movie writes nothing for long stretches, but computes). A loaded machine takes longer;
// it does not fail. What the recorder's calls touch is shared with them, so a completion that
// comes after a wait gave up finds it still there.
//
//   recorder-lifecycle-host [--documents DIR] [--camera trueDepth|rgbBack]
//
// Without --documents it works in a new temporary folder and removes it at the end. Prints one
// line per take ("take <n> <what>: <frames> frames") and "whole" at the end (exit 0), or
// "error <what>" (exit 1); 2 for bad arguments.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qv7/recorder.h"
#include "qv7/scan_service.h"
#include "qv7/setup.h"
#include "tests/support/progress_wait.h"
#include "tests/support/recorder_host_checks.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::test::fail;
using korvane::test::Failure;

// The synthetic trueDepth camera's depth maps, as the depth stream stores them.
constexpr size_t kDepthFrameBytes = 240 * 320 * 2;
// How many preview frames each take records while they are shown (one stored in three).
constexpr int kFramesPerTake = 9;
// How many the take stopped from its selector records: the selector stores every frame.
constexpr int kFramesPerSelectedTake = 3;

// Waits for the future while the process works.
template <class T>
T await(std::future<T>& future, const std::string& what) {
    const auto ready = [&] { return future.wait_for(0s) == std::future_status::ready; };
    if (!korvane::test::waitWhileWorking(ready)) fail(what + " never came");
    return future.get();
}

// Waits while the preview shows `frames` more frames: a loaded machine records as many frames
// as an idle one. A large frame takes long to make on a loaded machine: the wait goes on while
// the process works.
void showFrames(const qv7::PreviewView& view, int frames) {
    const int until = view.drawnFrames() + frames;
    if (!korvane::test::waitWhileAdvancing(
            [&] { return view.drawnFrames() >= until; },
            [&] { return std::tuple(view.drawnFrames(), korvane::test::otherThreadsWork()); })) {
        fail("the camera stopped");
    }
}

// A promise the recorder's call keeps too (the host waits on its future).
template <class T>
std::shared_ptr<std::promise<T>> outcome() {
    return std::make_shared<std::promise<T>>();
}

// The sequence a stop left: whole, with the camera's parameters and the motion sensors' samples.
size_t checkWhole(const qv7::ScanSequence& sequence, bool withDepth) {
    return korvane::test::checkWhole(
        sequence.rgb().parent_path(), withDepth ? kDepthFrameBytes : korvane::test::kNoDepth,
        {"camera_parameters.json", "gyroscope.json", "accelerometer.json"});
}

// The host's side of one take: its only owner of the recorder, and what its callbacks do.
struct Take : qv7::RecorderDelegate, qv7::RecorderFrameSelector, qv7::SensorFilter {
    std::shared_ptr<qv7::ScanRecorder> scanRecorder;
    std::shared_ptr<qv7::PreviewView> view = qv7::PreviewView::make(180, 320);
    std::mutex mutex;
    std::function<void(qv7::RecordState)> onState;  // guarded by `mutex`, as are the two below
    std::function<void()> onOffer;                  // called once, then cleared
    std::function<void()> onSample;                 // called once, then cleared

    void recorder(qv7::RecordState changed) override {
        std::function<void(qv7::RecordState)> act;
        {
            std::lock_guard lock(mutex);
            act = onState;
        }
        if (act) act(changed);
    }
    void shouldStore(const qv7::PixelBuffer& rgb, const qv7::PixelBuffer& depth,
                     const qv7::Attachments& attachments, Completion completion) override {
        completion(rgb, depth, attachments);
        if (auto act = take(onOffer)) act();
    }
    void process(const qv7::AccelerometerData&) override { sample(); }
    void process(const qv7::GyroscopeData&) override { sample(); }
    void process(const qv7::ThermalData&) override { sample(); }

    std::function<void()> take(std::function<void()>& slot) {
        std::lock_guard lock(mutex);
        return std::exchange(slot, nullptr);
    }
    void sample() {
        if (auto act = take(onSample)) act();
    }
};

using StopResult =
    std::pair<std::shared_ptr<qv7::ScanSequence>, std::optional<qv7::QV7RecordError>>;

// Makes the take's recorder for a new recording and prepares it; the preview runs on return.
std::shared_ptr<Take> prepareTake(qv7::QV7ScanService& service, qv7::CameraType camera) {
    auto take = std::make_shared<Take>();
    auto recording = service.newRecording(/*withHead=*/false);
    if (!recording || !recording->bodySequence()) fail("no recording");
    take->scanRecorder = std::make_shared<qv7::ScanRecorder>(recording->bodySequence(), 180);
    take->scanRecorder->setPreviewView(take->view);
    take->scanRecorder->setDelegate(take);
    auto prepared = outcome<std::optional<qv7::QV7RecordInitError>>();
    auto preparedFuture = prepared->get_future();
    // The take is its own sensor filter; the recorder keeps it.
    take->scanRecorder->prepareForRecord(
        qv7::QV7RecorderSettings(camera), nullptr, take,
        [prepared](std::optional<qv7::QV7RecordInitError> error) { prepared->set_value(error); });
    if (await(preparedFuture, "prepare")) fail("prepare failed");
    showFrames(*take->view, 2);
    return take;
}

// A stop's completion that hands its outcome to `done`.
qv7::Recorder::StopCompletion handTo(std::shared_ptr<std::promise<StopResult>> done) {
    return [done](std::shared_ptr<qv7::ScanSequence> sequence,
                  std::optional<qv7::QV7RecordError> error) {
        done->set_value({std::move(sequence), error});
    };
}

// The stop's outcome, waited for while the process works: the sequence must be there, with
// no error.
std::shared_ptr<qv7::ScanSequence> stopped(std::future<StopResult>& future) {
    auto [sequence, error] = await(future, "the stop's completion");
    if (error) fail("the stop failed with error " + std::to_string(static_cast<int>(*error)));
    if (!sequence) fail("the stop left no sequence");
    return sequence;
}

void report(int number, const char* what, size_t frames) {
    std::printf("take %d %s: %zu frames\n", number, what, frames);
    std::fflush(stdout);
}

void run(const fs::path& documents, qv7::CameraType camera) {
    korvane::test::setUpSyntheticHost(documents, "org.example.lifecycle-host");
    auto& service = qv7::QV7ScanService::shared();
    const bool withDepth = camera == qv7::CameraType::trueDepth;

    {  // 1. Stopped from the selector's offer, on the capture thread.
        auto take = prepareTake(service, camera);
        take->scanRecorder->setSelector(take);
        take->scanRecorder->startRecord();
        showFrames(*take->view, kFramesPerSelectedTake);
        auto done = outcome<StopResult>();
        auto future = done->get_future();
        {
            // The take is the selector, held by the recorder while it calls it.
            std::lock_guard lock(take->mutex);
            take->onOffer = [self = take.get(), done] {
                self->scanRecorder->stopRecord(handTo(done));
            };
        }
        report(1, "stopped from a selector", checkWhole(*stopped(future), withDepth));
        take->scanRecorder.reset();
    }
    {  // 2. The host lets the recorder go when told `finished`, inside the stop.
        auto take = prepareTake(service, camera);
        take->scanRecorder->startRecord();
        showFrames(*take->view, kFramesPerTake);
        {
            // The take is the delegate, held by the recorder while it calls it.
            std::lock_guard lock(take->mutex);
            take->onState = [self = take.get()](qv7::RecordState state) {
                if (state == qv7::RecordState::finished) self->scanRecorder.reset();
            };
        }
        auto done = outcome<StopResult>();
        auto future = done->get_future();
        take->scanRecorder->stopRecord(handTo(done));
        if (take->scanRecorder) fail("the recorder was not let go");
        report(2, "let go inside its stop", checkWhole(*stopped(future), withDepth));
    }
    {  // 3. The host lets the recorder go from a sensor sample while recording.
        auto take = prepareTake(service, camera);
        take->scanRecorder->startRecord();
        showFrames(*take->view, kFramesPerTake);
        auto gone = outcome<void>();
        auto future = gone->get_future();
        {
            // The take is the sensor filter, owned by the recorder until it has ended.
            std::lock_guard lock(take->mutex);
            take->onSample = [self = take.get(), gone] {
                self->scanRecorder.reset();
                gone->set_value();
            };
        }
        await(future, "a sensor sample");
        report(3, "let go from a sensor filter", 0);
    }
    {  // 4. Cancelled, recorded again in the same recorder, stopped.
        auto take = prepareTake(service, camera);
        take->scanRecorder->startRecord();
        showFrames(*take->view, kFramesPerTake);
        auto cancelled = outcome<void>();
        auto cancelledFuture = cancelled->get_future();
        take->scanRecorder->cancelRecord([cancelled] { cancelled->set_value(); });
        await(cancelledFuture, "the cancel's completion");
        showFrames(*take->view, 2);
        take->scanRecorder->startRecord();
        showFrames(*take->view, kFramesPerTake);
        auto done = outcome<StopResult>();
        auto future = done->get_future();
        take->scanRecorder->stopRecord(handTo(done));
        report(4, "cancelled and recorded again", checkWhole(*stopped(future), withDepth));
        take->scanRecorder.reset();
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: recorder-lifecycle-host [--documents DIR] [--camera trueDepth|rgbBack]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path documents;
    qv7::CameraType camera = qv7::CameraType::trueDepth;
    if (argc % 2 != 1) return usage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--documents") {
            documents = value;
        } else if (name == "--camera" && (value == "trueDepth" || value == "rgbBack")) {
            camera = value == "trueDepth" ? qv7::CameraType::trueDepth : qv7::CameraType::rgbBack;
        } else {
            return usage();
        }
    }
    bool temporary = false;
    if (documents.empty()) {
        std::string pattern = (fs::temp_directory_path() / "recorder-lifecycle-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::printf("error cannot make a temporary folder\n");
            return 1;
        }
        documents = pattern;
        temporary = true;
    }
    int status = 0;
    try {
        run(documents, camera);
        std::printf("whole\n");
    } catch (const Failure& failure) {
        std::printf("error %s\n", failure.what.c_str());
        status = 1;
    }
    std::fflush(stdout);
    if (temporary) {
        std::error_code ignored;
        fs::remove_all(documents, ignored);
    }
    return status;
}
