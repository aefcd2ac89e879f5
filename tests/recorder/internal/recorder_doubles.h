/*
 * Gives the recorder tests control over timing and a way to see what went through it. Gate blocks
 * any thread at wait() until open(). ManualSource hands frames the test passes to deliver() to its
 * delegate. GatedSource wraps a PacedCapturer and holds back its start until the test calls
 * openAndDrain. The counting storers write every frame, size and preparation into one shared
 * StoredFrames made by countingStorers. StateLog collects the RecordState changes the recorder
 * reports.
 */
#pragma once
// Stand-ins for the recorder facade's tests: a gate for queued work, a capture source the test
// drives frame by frame, a gate that holds a real source until the test opens it, storers that
// count what reaches them, and recording delegates, selectors and filters.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "qv7/recorder.h"
#include "recorder/Capture/camera_data_capturer.h"
#include "recorder/Capture/paced_capturer.h"
#include "recorder/ScanStorage/data_storers.h"
#include "recorder/ScanStorage/sequence_store.h"

namespace qv7::test {

// Holds the work queued behind wait() (an encoder's queue, say) until open().
class Gate {
  public:
    // The predicate makes a wait that begins after open() return at once, and it covers spurious
    // wakeups.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            // The flag is set under the lock so that a waiter testing the predicate cannot miss
            // it; notify_all follows outside the lock, and every waiter is released.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Frames come when the test calls deliver(), on the test's thread.
class ManualSource final : public CameraDataCapturer {
  public:
    // Only counts the call and sets the flag; no frames flow until the test calls deliver().
    void startCapture() override {
        std::lock_guard lock(mutex);
        ++starts;
        running = true;
    }
    void stopCapture() override {
        std::lock_guard lock(mutex);
        ++stops;
        running = false;
    }
    std::optional<FrameSize> depthSize() const override { return read(depth); }
    std::optional<FrameSize> rgbSize() const override { return read(rgb); }
    std::optional<std::string> cameraParameters() const override { return read(parameters); }
    std::optional<CameraExposureMode> exposureMode() const override { return read(exposure); }
    void setExposureMode(std::optional<CameraExposureMode> mode) override { write(exposure, mode); }
    std::optional<CameraWhiteBalanceMode> whiteBalanceMode() const override {
        return read(whiteBalance);
    }
    void setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) override {
        write(whiteBalance, mode);
    }
    std::optional<CameraFocusMode> focusMode() const override { return read(focus); }
    void setFocusMode(std::optional<CameraFocusMode> mode) override { write(focus, mode); }
    void setDelegate(std::weak_ptr<CameraDataCapturerDelegate> target) override {
        write(delegate, std::move(target));
    }

    // The weak delegate is locked under the mutex but called outside it, so a delegate that calls
    // back into this source's accessors does not block on the non-recursive mutex. If the delegate
    // has expired or was never set, the frame is dropped. Each frame carries only the given
    // timestamp and an empty attachment set.
    void deliver(const PixelBuffer& colour, const PixelBuffer& depthMap, double timestamp) {
        std::shared_ptr<CameraDataCapturerDelegate> target;
        {
            std::lock_guard lock(mutex);
            target = delegate.lock();
        }
        if (target) target->didCapture(colour, depthMap, AttachmentsMaker::make(timestamp, {}));
    }

    // The fields are public so a test can preset sizes and modes and check starts, stops and
    // running; the overrides reach them only through read and write, which take this mutex.
    mutable std::mutex mutex;
    int starts = 0, stops = 0;
    bool running = false;
    std::optional<FrameSize> depth, rgb;
    std::optional<std::string> parameters;
    std::optional<CameraExposureMode> exposure;
    std::optional<CameraWhiteBalanceMode> whiteBalance;
    std::optional<CameraFocusMode> focus;
    std::weak_ptr<CameraDataCapturerDelegate> delegate;

  private:
    // A field read or written under the mutex.
    template <class T>
    T read(const T& field) const {
        std::lock_guard lock(mutex);
        return field;
    }
    template <class T>
    void write(T& field, T value) {
        std::lock_guard lock(mutex);
        field = std::move(value);
    }
};

// Holds a real source's start until open(): the recorder can be put into recording before the
// first frame, so that every frame of a finite source is recorded.
class GatedSource final : public CameraDataCapturer {
  public:
    explicit GatedSource(std::shared_ptr<PacedCapturer> inner) : inner_(std::move(inner)) {}
    // Only notes the request; the wrapped source stays stopped, so the recorder can reach
    // recording before any frame exists.
    void startCapture() override { started_ = true; }
    // Passes straight through, whether or not openAndDrain ran.
    void stopCapture() override { inner_->stopCapture(); }
    // Starts the source and waits until it has no more frames.
    void openAndDrain() {
        // ASSERT_TRUE in a void helper returns from openAndDrain only; the calling test goes on
        // with a recorded failure.
        ASSERT_TRUE(started_);
        inner_->startCapture();
        // Blocks the test thread until the wrapped source has no more frames, so the checks that
        // follow see all of them.
        inner_->waitUntilDone();
    }
    std::optional<FrameSize> depthSize() const override { return inner_->depthSize(); }
    std::optional<FrameSize> rgbSize() const override { return inner_->rgbSize(); }
    std::optional<std::string> cameraParameters() const override {
        return inner_->cameraParameters();
    }
    std::optional<CameraExposureMode> exposureMode() const override {
        return inner_->exposureMode();
    }
    void setExposureMode(std::optional<CameraExposureMode> mode) override {
        inner_->setExposureMode(mode);
    }
    std::optional<CameraWhiteBalanceMode> whiteBalanceMode() const override {
        return inner_->whiteBalanceMode();
    }
    void setWhiteBalanceMode(std::optional<CameraWhiteBalanceMode> mode) override {
        inner_->setWhiteBalanceMode(mode);
    }
    std::optional<CameraFocusMode> focusMode() const override { return inner_->focusMode(); }
    void setFocusMode(std::optional<CameraFocusMode> mode) override { inner_->setFocusMode(mode); }
    void setDelegate(std::weak_ptr<CameraDataCapturerDelegate> delegate) override {
        inner_->setDelegate(std::move(delegate));
    }
    const std::shared_ptr<PacedCapturer>& inner() const { return inner_; }

  private:
    std::shared_ptr<PacedCapturer> inner_;
    bool started_ = false;
};

// What reached the storers, shared by the counting storers a factory makes.
struct StoredFrames {
    // One mutex guards every field below; each storer and both factory lambdas lock it before
    // touching anything.
    std::mutex mutex;
    std::vector<PixelBuffer> colour;
    std::vector<PixelBuffer> depth;
    int colourPreparations = 0;
    std::optional<ImagePixelType> pixelType;
    std::optional<FrameSize> frameSize, targetSize, depthSize;
};

class CountingColourStorer final : public ImageCameraDataStorer {
  public:
    explicit CountingColourStorer(std::shared_ptr<StoredFrames> frames)
        : frames_(std::move(frames)) {}
    // Each preparation empties the colour list, so it holds only the frames of the latest
    // recording, while colourPreparations counts how many recordings were started.
    platform::Status prepareToWrite(const std::filesystem::path& location) override {
        std::lock_guard lock(frames_->mutex);
        ++frames_->colourPreparations;
        frames_->colour.clear();
        location_ = location;
        return {};
    }
    bool append(const PixelBuffer& frame) override {
        std::lock_guard lock(frames_->mutex);
        frames_->colour.push_back(frame);
        return true;
    }
    void finish(Completion completion) override {
        // Writes a small file at the prepared location so the sequence folder has its movie file,
        // then reports success with no error, on the calling thread.
        std::ofstream(location_) << "movie";
        completion(true, std::nullopt);
    }
    void discard() override {}

  private:
    std::shared_ptr<StoredFrames> frames_;
    std::filesystem::path location_;
};

class CountingDepthStorer final : public DepthCameraDataStorer {
  public:
    explicit CountingDepthStorer(std::shared_ptr<StoredFrames> frames)
        : frames_(std::move(frames)) {}
    platform::Status prepareToWrite(const std::filesystem::path&) override {
        std::lock_guard lock(frames_->mutex);
        // As with colour, a new preparation drops the depth frames of any earlier recording.
        frames_->depth.clear();
        return {};
    }
    void append(const PixelBuffer& frame) override {
        std::lock_guard lock(frames_->mutex);
        frames_->depth.push_back(frame);
    }
    // Reports success at once, on the caller's thread.
    void finish(std::function<void(bool)> completion) override { completion(true); }
    void discard() override {}

  private:
    std::shared_ptr<StoredFrames> frames_;
};

// The first lambda makes colour storers and keeps the pixel type and sizes from its latest call;
// the second makes depth storers and keeps the depth size. Every storer made shares the one
// StoredFrames.
inline QV7SequenceStore::StorerFactory countingStorers(std::shared_ptr<StoredFrames> frames) {
    return {
        [frames](ImagePixelType type, FrameSize size, FrameSize target) {
            std::lock_guard lock(frames->mutex);
            frames->pixelType = type;
            frames->frameSize = size;
            frames->targetSize = target;
            return std::make_unique<CountingColourStorer>(frames);
        },
        [frames](FrameSize size) {
            std::lock_guard lock(frames->mutex);
            frames->depthSize = size;
            return std::make_unique<CountingDepthStorer>(frames);
        },
    };
}

class StateLog final : public RecorderDelegate {
  public:
    // Called by the recorder on whatever thread changes state, hence the lock.
    void recorder(RecordState changed) override {
        std::lock_guard lock(mutex);
        states.push_back(changed);
    }
    // Hands back the states gathered so far and empties the log, so each call sees only the
    // changes since the previous one.
    std::vector<RecordState> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(states, {});
    }
    std::mutex mutex;
    std::vector<RecordState> states;
};

}  // namespace qv7::test
