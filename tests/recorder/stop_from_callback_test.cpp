// ctest-label: recorder
// A host that stops the recorder, or lets its last owner go, inside a frame selector's or an
// image filter's call on the capture thread: the process goes on, the stop completes, no
// frame follows, and the recorder's end (its filter let go, last) leaves nothing of a take
// that was not stopped. Used as a host uses the library, through its public headers only.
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

enum class Act { stop, letGo };

// What the host does from its callback, the first time it is called. Shared with what the
// recorder calls, so a call that comes after the test gave up on it finds it there.
class HostActions : public std::enable_shared_from_this<HostActions> {
  public:
    std::shared_ptr<ScanRecorder> recorder;  // the host's only owner
    Act act = Act::stop;
    std::promise<void> acted;
    std::promise<std::optional<QV7RecordError>> stopped;
    std::atomic<int> calls{0};
    std::atomic<int> frames{0};  // frames offered to the selector or the filter
    // Set once the host's own calls on the recorder are done.
    std::atomic<bool> armed{false};

    void onCallback() {
        if (!armed || ++calls != 1) return;
        if (act == Act::stop) {
            recorder->stopRecord([self = shared_from_this()](std::shared_ptr<ScanSequence>,
                                                             std::optional<QV7RecordError> error) {
                self->stopped.set_value(error);
            });
        } else {
            recorder.reset();
        }
        acted.set_value();
    }
};

class ActingSelector final : public RecorderFrameSelector {
  public:
    explicit ActingSelector(std::shared_ptr<HostActions> host) : host_(std::move(host)) {}
    void shouldStore(const PixelBuffer& rgb, const PixelBuffer& depth,
                     const Attachments& attachments, Completion completion) override {
        ++host_->frames;
        host_->onCallback();
        completion(rgb, depth, attachments);  // after the stop: stores nothing
    }

  private:
    std::shared_ptr<HostActions> host_;  // the recorder holds the selector weakly
};

class ActingFilter final : public ImageFilter {
  public:
    // The filter keeps what it touches: the recorder owns it, and may end after the test.
    ActingFilter(const std::shared_ptr<HostActions>& host, bool acts,
                 std::shared_ptr<std::atomic<bool>> gone)
        : host_(host), acts_(acts), gone_(std::move(gone)) {}
    ~ActingFilter() override { *gone_ = true; }
    int fps() const override { return 30; }
    void process(const PixelBuffer&, const PixelBuffer&, const Attachments&) override {
        const auto host = host_.lock();
        if (!host) return;  // a late frame, once the test has ended
        ++host->frames;
        if (acts_) host->onCallback();
    }

  private:
    std::weak_ptr<HostActions> host_;  // the host holds the recorder, which holds the filter
    const bool acts_;
    std::shared_ptr<std::atomic<bool>> gone_;
};

using StopFromCallbackTest = SyntheticHostTest;

TEST_F(StopFromCallbackTest, AHostMayStopOrLetTheRecorderGoFromASelectorOrAnImageFilter) {
    struct Row {
        bool selector;  // else the image filter, while the preview runs
        Act act;
    };
    const Row rows[] = {
        {true, Act::stop}, {true, Act::letGo}, {false, Act::stop}, {false, Act::letGo}};
    QV7ScanService service(ScanServiceSettings{});
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.selector ? "selector" : "image filter") +
                     (row.act == Act::stop ? " stops" : " lets go"));
        auto recording = service.newRecording(/*withHead=*/false);
        ASSERT_TRUE(recording && recording->bodySequence());
        auto host = std::make_shared<HostActions>();
        host->act = row.act;
        auto actedFuture = host->acted.get_future();
        auto stoppedFuture = host->stopped.get_future();
        // The recorder keeps the image filter: its end tells that the recorder has gone.
        auto filterGone = std::make_shared<std::atomic<bool>>(false);
        auto filter = std::make_shared<ActingFilter>(host, !row.selector, filterGone);
        auto selector = std::make_shared<ActingSelector>(host);
        auto view = PreviewView::make(90, 160);

        host->recorder = std::make_shared<ScanRecorder>(recording->bodySequence(), 175);
        // Before the test goes on (after a failure too), the host lets go and waits while the
        // recorder ends.
        struct LetGoAtTheEnd {
            std::shared_ptr<HostActions> host;
            std::shared_ptr<std::atomic<bool>> gone;
            ~LetGoAtTheEnd() {
                host->recorder.reset();
                becomes(*gone);
            }
        } const end{host, filterGone};
        ScanRecorder& recorder = *host->recorder;
        recorder.setPreviewView(view);
        if (row.selector) recorder.setSelector(selector);
        auto prepared = std::make_shared<std::promise<std::optional<QV7RecordInitError>>>();
        auto preparedFuture = prepared->get_future();
        recorder.prepareForRecord(
            QV7RecorderSettings(CameraType::rgbBack), filter, nullptr,
            [prepared](std::optional<QV7RecordInitError> error) { prepared->set_value(error); });
        filter.reset();
        ASSERT_TRUE(arrives(preparedFuture));
        ASSERT_EQ(preparedFuture.get(), std::nullopt);
        if (row.selector) recorder.startRecord();
        host->armed = true;

        ASSERT_TRUE(arrives(actedFuture)) << "the callback never came";
        if (row.act == Act::stop) {
            ASSERT_TRUE(arrives(stoppedFuture)) << "the stop never completed";
            stoppedFuture.get();
        }
        // No frame follows: the capture thread ended with that callback.
        const int frames = host->frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // three frames' time
        EXPECT_EQ(host->frames, frames);
        EXPECT_EQ(host->calls, 1);
        host->recorder.reset();  // after a stop the host lets it go later, on its own thread
        // The recorder lets its filters go last, once its capture and its storage have ended:
        // the filter's end is the sign that nothing of the recorder runs any more.
        EXPECT_TRUE(becomes(*filterGone)) << "the recorder never went";
        if (row.act == Act::letGo) {
            // A take let go unstopped leaves nothing, not even the movie it was making.
            const fs::path folder = recording->bodySequence()->rgb().parent_path();
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(folder))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace qv7
