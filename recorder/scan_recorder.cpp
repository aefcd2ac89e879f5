#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include "recorder/Core/environment.h"
#include "recorder/Core/scan_recorder_impl.h"

namespace qv7 {

RecorderDelegate::~RecorderDelegate() = default;
RecorderFrameSelector::~RecorderFrameSelector() = default;
RecorderSettings::~RecorderSettings() = default;
ImageFilter::~ImageFilter() = default;
SensorFilter::~SensorFilter() = default;
Recorder::~Recorder() = default;

namespace {

// Misuse by the host and unusable set-up stop the process with a fixed message.
[[noreturn]] void stopProcess(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

bool withDepth(CameraType type) {
    return type == CameraType::lidar || type == CameraType::trueDepth;
}

}  // namespace

// --- Impl ---------------------------------------------------------------------------------

ScanRecorder::Impl::Impl(std::shared_ptr<ScanSequence> sequence, int height,
                         RecorderEnvironment environment)
    : environment_(std::move(environment)),
      sequence_(std::move(sequence)),
      height_(height),
      deviceLogger_(std::make_unique<RawDeviceLogger>(
          environment_.makeMotionSource ? environment_.makeMotionSource() : nullptr,
          environment_.timers, nullptr,
          environment_.makeThermalSource ? environment_.makeThermalSource() : nullptr)) {}

ScanRecorder::Impl::~Impl() {
    shutdown();
}

void ScanRecorder::Impl::shutdown() {
    shutDown_ = true;
    std::shared_ptr<CameraDataCapturer> source;
    std::shared_ptr<QV7SequenceStore> store;
    std::shared_ptr<ImageFilter> image;
    std::shared_ptr<SensorFilter> sensors;
    {
        std::lock_guard lock(mutex);
        source = std::move(cameraCapturer_);
        store = std::move(sequenceStore_);
        image = std::move(imageFilter_);
        sensors = std::move(sensorFilter_);
    }
    canWrite_ = false;
    deviceLogger_->setCanWrite(false);
    deviceLogger_->stop();
    // From the host's thread no delivery holds the recorder once these return. From inside a
    // capture callback the capture thread is let go: it delivers nothing more and ends once
    // that callback returns (the recorder may then go on that thread).
    deviceLogger_->waitForTicks();
    if (source) source->stopCapture();
    source.reset();
    // A take the host did not stop is thrown away, as a cancel would: its files go now, and
    // its frames still waiting for the encoders are dropped, not encoded.
    if (store) store->throwAwayUnfinished();
    std::shared_ptr<void> hold;
    std::shared_ptr<void> watch;
    {
        std::lock_guard lock(operationsMutex_);
        hold = exitHold_;
        watch = std::move(exitWatch_);
    }
    watch.reset();
    if (!store && !image && !sensors) return;
    // Letting go of the store waits for its encoders to close; the host's filters go last,
    // once everything the recorder did has ended.
    auto ending = [store = std::move(store), image = std::move(image), sensors = std::move(sensors),
                   hold = std::move(hold)]() mutable {
        store.reset();
        sensors.reset();
        image.reset();
    };
    // Once the process's exit has begun, nothing would wait for work left to run later (a
    // recorder let go by a host's static as statics are destroyed): it ends here.
    if (environment_.teardown && !(environment_.exiting && environment_.exiting())) {
        environment_.teardown(std::move(ending));
    } else {
        ending();
    }
}

void ScanRecorder::Impl::release() {
    // Taken before the host's call returns: the host may return from main right after.
    auto hold = environment_.holdExit ? environment_.holdExit() : nullptr;
    {
        std::lock_guard lock(operationsMutex_);
        exitHold_ = std::move(hold);
        released_ = true;
        if (operating_) return;  // the operations in progress and waiting complete first
    }
    shutdown();
}

void ScanRecorder::Impl::watchExit() {
    if (!environment_.watchExit) return;
    auto watch = environment_.watchExit([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->endAtExit();
    });
    std::lock_guard lock(operationsMutex_);
    exitWatch_ = std::move(watch);
}

void ScanRecorder::Impl::endAtExit() {
    // Set first: from here on nothing is set up, prepared or stored, on any thread.
    shutDown_ = true;
    canWrite_ = false;
    deviceLogger_->setCanWrite(false);
    deviceLogger_->stop();
    deviceLogger_->waitForTicks();
    std::shared_ptr<CameraDataCapturer> source;
    std::shared_ptr<QV7SequenceStore> store;
    {
        std::lock_guard lock(mutex);
        source = cameraCapturer_;
        store = sequenceStore_;
    }
    // From the capture thread itself (an exit inside a frame's call) it lets that thread go.
    if (source) source->stopCapture();
    // The take is thrown away and its encoders closed before this returns, so none runs, or
    // opens, while the exit tears the process down. A stop's take being finished completes.
    if (store) store->endAtExit();
}

bool ScanRecorder::Impl::ending() const {
    return shutDown_ || (environment_.exiting && environment_.exiting());
}

std::shared_ptr<void> ScanRecorder::Impl::carryExit() const {
    return environment_.carryExit ? environment_.carryExit() : nullptr;
}

void ScanRecorder::Impl::perform(Operation operation) {
    {
        std::lock_guard lock(operationsMutex_);
        waiting_.push_back(std::move(operation));
        if (operating_) return;  // runs once the one in progress is complete
        operating_ = true;
    }
    runWaiting();
}

void ScanRecorder::Impl::runWaiting() {
    const std::shared_ptr<Impl> self = shared_from_this();
    for (;;) {
        Operation next;
        bool shutDown = false;
        {
            std::lock_guard lock(operationsMutex_);
            if (waiting_.empty()) {
                operating_ = false;
                shutDown = released_;
            } else {
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
        }
        if (!next) {
            if (shutDown) shutdown();
            return;
        }
        // The operation's return and its `done` may come in either order, on different
        // threads: the second of them goes on with the operations waiting behind it.
        auto marks = std::make_shared<std::atomic<int>>(0);
        next([self, marks] {
            if (marks->fetch_add(1) == 1) self->runWaiting();
        });
        if (marks->fetch_add(1) == 0) return;  // complete later: its `done` goes on
    }
}

std::vector<CameraType> ScanRecorder::Impl::availableCameras(const ScanSequenceType& type) const {
    const CameraCapabilities capabilities =
        environment_.capabilities ? environment_.capabilities() : CameraCapabilities{};
    const bool frontDepth = capabilities.faceTracking && !capabilities.excludedDevice;
    if (type.kind() == ScanSequenceType::Kind::head) {
        if (frontDepth) return {CameraType::trueDepth};
        return {};
    }
    std::vector<CameraType> cameras{CameraType::rgbBack, CameraType::rgbFront};
    if (frontDepth) cameras.push_back(CameraType::trueDepth);
    if (capabilities.sceneDepth) cameras.push_back(CameraType::lidar);
    return cameras;
}

bool ScanRecorder::Impl::canUse(CameraType camera, const ScanSequenceType& type) const {
    const auto cameras = availableCameras(type);
    return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}

void ScanRecorder::Impl::changeState(RecordState state) {
    std::shared_ptr<RecorderDelegate> target;
    {
        std::lock_guard lock(mutex);
        state_ = state;
        target = delegate.lock();
    }
    if (target) target->recorder(state);
}

RecordState ScanRecorder::Impl::state() const {
    std::lock_guard lock(mutex);
    return state_;
}

std::shared_ptr<CameraDataCapturer> ScanRecorder::Impl::cameraCapturer() const {
    std::lock_guard lock(mutex);
    return cameraCapturer_;
}

std::shared_ptr<QV7SequenceStore> ScanRecorder::Impl::sequenceStore() const {
    std::lock_guard lock(mutex);
    return sequenceStore_;
}

void ScanRecorder::Impl::prepareForRecord(const RecorderSettings& settings,
                                          std::shared_ptr<ImageFilter> imageFilter,
                                          std::shared_ptr<SensorFilter> sensorFilter,
                                          PrepareCompletion completion, Done done) {
    // A filter that wants no frames (or fewer than none) has no pace to keep.
    if (imageFilter && imageFilter->fps() <= 0) stopProcess("ImageFilter.fps must be positive.");
    const CameraType type = settings.cameraType();
    {
        std::lock_guard lock(mutex);
        cameraType_ = type;
        imageFilter_ = std::move(imageFilter);
        sensorFilter_ = std::move(sensorFilter);
    }
    // A recording in progress ends here, unstopped: what it stored goes with the reset below,
    // and nothing more is stored into the new preparation until a start.
    canWrite_ = false;
    deviceLogger_->setCanWrite(false);
    changeState(RecordState::ready);

    auto sequence = std::dynamic_pointer_cast<QV7Sequence>(sequence_);
    if (!sequence) stopProcess("You can only use ScanSequence for ScanRecording.");
    std::shared_ptr<QV7SequenceStore> store;
    {
        std::lock_guard lock(mutex);
        if (!sequenceStore_) {
            sequenceStore_ = std::make_shared<QV7SequenceStore>(
                sequence, withDepth(type), environment_.storers, environment_.clockOffset);
        }
        store = sequenceStore_;
    }
    // One recorder writes a sequence's folder at a time: while another holds it (a recorder
    // of the same sequence whose stop still writes, or that still runs), this preparation
    // waits for its turn, and the other's take stays whole.
    auto asking = std::make_shared<std::atomic<bool>>(true);
    store->takeFolder([self = shared_from_this(), type, store, completion = std::move(completion),
                       done = std::move(done), asking](const platform::Status& folder) mutable {
        auto goOn = [self, type, store, completion = std::move(completion), done = std::move(done),
                     folder] {
            self->prepareInFolder(type, *store, folder, completion);
            done();
        };
        // Had at once: on here. Had later, as another recorder let the folder go: on off that
        // recorder's thread, the exit waiting for it (but for an exit made from inside this
        // preparation's own calls); once the exit has begun, here, so that it is over before
        // the exit goes on.
        if (asking->load() || !self->environment_.handOver || self->ending()) {
            goOn();
            return;
        }
        auto hold = self->environment_.holdExit ? self->environment_.holdExit() : nullptr;
        self->environment_.handOver([self, goOn = std::move(goOn), hold = std::move(hold)] {
            const auto carrying = hold ? self->carryExit() : nullptr;
            goOn();
        });
    });
    *asking = false;
}

void ScanRecorder::Impl::prepareInFolder(CameraType type, QV7SequenceStore& store,
                                         const platform::Status& folder,
                                         const PrepareCompletion& completion) {
    const auto finish = [completion](std::optional<QV7RecordInitError> error) {
        if (completion) completion(error);
    };
    if (ending()) {
        // The process exits (or the recorder ended there) while the turn was awaited.
        finish(QV7RecordInitError::storageError);
        return;
    }
    if (!folder) {
        spdlog::warn("recorder: the sequence folder cannot be had: {}", folder.error().message);
        finish(QV7RecordInitError::storageError);
        return;
    }
    store.reset();
    // A folder that cannot take the files fails now, before a camera opens, not at stop.
    if (auto writable = store.checkWritable(); !writable) {
        spdlog::warn("recorder: the sequence folder cannot be written: {}",
                     writable.error().message);
        finish(QV7RecordInitError::storageError);
        return;
    }
    const CameraAuthorization access = environment_.authorization ? environment_.authorization(type)
                                                                  : CameraAuthorization::authorized;
    switch (access) {
        case CameraAuthorization::authorized:
            finish(setupCapture());
            return;
        case CameraAuthorization::denied:
            finish(QV7RecordInitError::cameraAccessDenied);
            return;
        case CameraAuthorization::restricted:
            finish(QV7RecordInitError::cameraAccessRestricted);
            return;
        case CameraAuthorization::notDetermined:
            break;
    }
    if (!environment_.requestAccess) {
        finish(QV7RecordInitError::cameraAccessDenied);
        return;
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    environment_.requestAccess(type, [weak, finish](bool granted) {
        auto self = weak.lock();
        if (!self || self->shutDown_) return;  // the recorder is gone: nothing to prepare
        if (!granted) {
            finish(QV7RecordInitError::cameraAccessDenied);
            return;
        }
        finish(self->setupCapture());
    });
}

std::optional<QV7RecordInitError> ScanRecorder::Impl::setupCapture() {
    std::optional<CameraType> type;
    std::shared_ptr<PreviewView> view;
    {
        std::lock_guard lock(mutex);
        type = cameraType_;
        view = previewView.lock();
    }
    if (!view) {
        stopProcess(
            "Can't setup capture without rendering destination. Please set "
            "Recorder.previewView.");
    }
    if (!type) stopProcess("Please, set CameraType before recording.");

    auto made = environment_.makeSource ? environment_.makeSource(*type, view)
                                        : platform::Result<std::shared_ptr<CameraDataCapturer>>(
                                              platform::fail("no capture sources"));
    if (!made || !*made) {
        spdlog::warn("recorder: the camera cannot be set up: {}",
                     made ? std::string("no source") : made.error().message);
        return QV7RecordInitError::cameraSetupError;
    }
    std::shared_ptr<CameraDataCapturer> source = *made;
    std::shared_ptr<CameraDataCapturer> previous;
    {
        std::lock_guard lock(mutex);
        // The process's exit ended the recorder meanwhile (it reads the source under this
        // lock after setting shutDown_): nothing starts.
        if (shutDown_) return QV7RecordInitError::cameraSetupError;
        previous = std::move(cameraCapturer_);
        cameraCapturer_ = source;
    }
    if (previous) previous->stopCapture();
    previous.reset();

    deviceLogger_->setDelegate(weak_from_this());
    source->setDelegate(weak_from_this());
    source->startCapture();
    source->setExposureMode(CameraExposureMode::automatic(1, 100));
    source->setWhiteBalanceMode(CameraWhiteBalanceMode::automatic);
    source->setFocusMode(CameraFocusMode::automatic);
    deviceLogger_->start(0.01);
    if (shutDown_) {
        // Ended by the exit while starting: what started stops again.
        source->stopCapture();
        deviceLogger_->stop();
        return QV7RecordInitError::cameraSetupError;
    }
    // A camera that can show but not record (no usable calibration): the preview runs, and
    // the host learns that recording will store nothing.
    if (auto blocker = source->recordingBlocker()) {
        spdlog::warn("recorder: the camera cannot record: {}", *blocker);
        return QV7RecordInitError::cameraSetupError;
    }
    return std::nullopt;
}

void ScanRecorder::Impl::startRecord() {
    changeState(RecordState::scanning);
    if (auto source = cameraCapturer()) {
        if (auto blocker = source->recordingBlocker())
            spdlog::warn("recorder: recording stores no frame: {}", *blocker);
        source->setExposureMode(CameraExposureMode::locked());
        source->setWhiteBalanceMode(CameraWhiteBalanceMode::locked);
        source->setFocusMode(CameraFocusMode::locked);
    }
    ++recordings_;
    canWrite_ = true;
    deviceLogger_->setCanWrite(true);
}

void ScanRecorder::Impl::cancelRecord(std::function<void()> completion) {
    canWrite_ = false;
    deviceLogger_->setCanWrite(false);
    changeState(RecordState::ready);
    if (auto source = cameraCapturer()) {
        source->setExposureMode(CameraExposureMode::automatic(1, 100));
        source->setWhiteBalanceMode(CameraWhiteBalanceMode::automatic);
        source->setFocusMode(CameraFocusMode::automatic);
    }
    if (auto store = sequenceStore()) store->reset();
    if (completion) completion();
}

void ScanRecorder::Impl::stopRecord(StopCompletion completion, Done done) {
    // The process's exit waits for the stop until its completion has run, so a host may
    // return from main right after asking for it. An exit made from inside the stop's own
    // calls to the host (on the thread that carries it) cannot wait for it, and does not.
    auto hold = environment_.holdExit ? environment_.holdExit() : nullptr;
    const auto carrying = hold ? carryExit() : nullptr;
    const RecordState previous = state();
    changeState(RecordState::finished);
    canWrite_ = false;
    deviceLogger_->setCanWrite(false);
    deviceLogger_->stop();
    auto source = cameraCapturer();
    auto store = sequenceStore();
    if (!source || !store) {
        // No chain was built (no camera access, or never prepared): nothing was recorded.
        spdlog::warn("recorder: No cameraCapturer.");
        completeStop(
            [&] {
                if (completion) completion(nullptr, QV7RecordError::rgbRecordError);
            },
            done);
        completion = nullptr;  // what it holds goes before the hold
        return;
    }
    // Returns once no frame is being delivered, so the parameters are final.
    source->stopCapture();
    if (previous == RecordState::scanning) {
        store->setCameraParameters(source->cameraParameters().value_or(std::string()));
    }
    store->finish([self = shared_from_this(), sequence = sequence_,
                   completion = std::move(completion), done = std::move(done),
                   hold = std::move(hold)](std::optional<QV7RecordError> error) mutable {
        const auto carrying = hold ? self->carryExit() : nullptr;
        self->completeStop(
            [&] {
                if (!completion) return;
                if (error) {
                    completion(nullptr, error);
                } else {
                    completion(sequence, std::nullopt);
                }
            },
            done);
        // The host's completion, and what it holds (the recorder, maybe), go before the hold:
        // a recorder let go there holds the exit itself first.
        completion = nullptr;
    });
}

void ScanRecorder::Impl::completeStop(const std::function<void()>& report, const Done& done) {
    bool waiting = false;
    bool shutDown = false;
    {
        std::lock_guard lock(operationsMutex_);
        waiting = !waiting_.empty();
        if (!waiting) {
            // Complete now: the host may call anything from the completion, or once it has
            // heard it, on any thread.
            operating_ = false;
            shutDown = released_;
        }
    }
    report();
    if (waiting) {
        done();  // what was called while the stop ran runs now, after the completion
    } else if (shutDown) {
        shutdown();
    }
}

void ScanRecorder::Impl::prepareStore(const PixelBuffer& rgb, CameraType type) {
    auto source = cameraCapturer();
    auto store = sequenceStore();
    if (!source || !store || !rgb) return;
    const auto colourSize = source->rgbSize();
    if (!colourSize || store->state() != SequenceStorerState::unprepared) return;
    store->setHeight(height_);
    store->setPreviewImage(sequence_->firstFrame());
    switch (type) {
        case CameraType::lidar:
            store->prepare(FrameSize{192, 256}, ImagePixelType::yuv, *colourSize, *colourSize);
            break;
        case CameraType::trueDepth:
            store->prepare(source->depthSize().value_or(FrameSize{480, 640}), ImagePixelType::bgra,
                           *colourSize, FrameSize{1920, 2560});
            break;
        case CameraType::rgbBack:
        case CameraType::rgbFront:
            store->prepare(
                std::nullopt, ImagePixelType::bgra,
                FrameSize{static_cast<double>(rgb.width()), static_cast<double>(rgb.height())},
                *colourSize);
            break;
    }
}

void ScanRecorder::Impl::didCapture(const PixelBuffer& rgb, const PixelBuffer& depth,
                                    const Attachments& attachments) {
    if (shutDown_) return;  // let go, or ended by the exit: nothing is prepared or stored
    std::optional<CameraType> type;
    std::shared_ptr<RecorderFrameSelector> frameSelector;
    std::shared_ptr<ImageFilter> filter;
    std::shared_ptr<QV7SequenceStore> store;
    {
        std::lock_guard lock(mutex);
        type = cameraType_;
        frameSelector = selector.lock();
        filter = imageFilter_;
        store = sequenceStore_;
    }
    if (!type) stopProcess("Please, set CameraType before recording.");

    prepareStore(rgb, *type);

    if (canWrite_) {
        if (frameSelector) {
            std::weak_ptr<Impl> weak = weak_from_this();
            const long recording = recordings_;
            frameSelector->shouldStore(
                rgb, depth, attachments,
                [weak, recording](PixelBuffer chosenRGB, PixelBuffer chosenDepth,
                                  std::optional<Attachments> chosen) {
                    auto self = weak.lock();
                    // The recorder is gone, or going (let go inside this very offer):
                    // nothing to store into.
                    if (!self || self->shutDown_) return;
                    // The recording it was offered in has ended (stopped, cancelled,
                    // prepared again), and another may have begun.
                    if (!self->canWrite_ || self->recordings_ != recording) return;
                    if (!chosenRGB || !chosen) return;
                    if (auto target = self->sequenceStore())
                        target->store(chosenRGB, chosenDepth, chosen->timestamp());
                });
            return;
        }
        // A frame without its images is neither stored nor counted.
        if (!rgb) return;
        if (withDepth(*type) && !depth) return;
        const long every = *type == CameraType::lidar ? 6 : 3;
        if (captureCount_.fetch_add(1) % every == 0 && store) {
            store->store(rgb, depth, attachments.timestamp());
        }
        return;
    }
    if (filter) {
        const long base = *type == CameraType::lidar ? 60 : 30;
        long every = base / filter->fps();
        if (every <= 0) every = 1;
        if (count_ % every == 0) filter->process(rgb, depth, attachments);
    }
    ++count_;
}

void ScanRecorder::Impl::didLoseCamera(CameraDataCapturer& source, const std::string& reason) {
    // A source of an earlier chain, or a recorder that is stopped or going: nothing to end.
    if (shutDown_ || cameraCapturer().get() != &source || state() == RecordState::finished) return;
    spdlog::warn("recorder: stopping, the camera is gone: {}", reason);
    // After an operation in progress, the chain may have changed: only the lost one stops.
    const CameraDataCapturer* const lost = &source;
    perform([self = shared_from_this(), lost](Done done) {
        if (self->shutDown_ || self->cameraCapturer().get() != lost ||
            self->state() == RecordState::finished) {
            done();
            return;
        }
        self->stopRecord(nullptr, std::move(done));
    });
}

template <typename Data, typename Append>
void ScanRecorder::Impl::routeSample(const Data& data, Append append) {
    std::shared_ptr<SensorFilter> filter;
    std::shared_ptr<QV7SequenceStore> store;
    {
        std::lock_guard lock(mutex);
        filter = sensorFilter_;
        store = sequenceStore_;
    }
    if (filter) filter->process(data);
    if (canWrite_ && store) ((*store).*append)(data);
}

void ScanRecorder::Impl::didReceive(const GyroscopeData& data) {
    routeSample(data, &QV7SequenceStore::appendGyroscope);
}

void ScanRecorder::Impl::didReceive(const AccelerometerData& data) {
    routeSample(data, &QV7SequenceStore::appendAccelerometer);
}

void ScanRecorder::Impl::didReceive(const ThermalData& data) {
    routeSample(data, &QV7SequenceStore::appendThermal);
}

// --- ScanRecorder ---------------------------------------------------------------------------

ScanRecorder::ScanRecorder(std::shared_ptr<ScanSequence> sequence, int height)
    : impl_(std::make_shared<Impl>(std::move(sequence), height,
                                   RecorderEnvironment::fromSettings(currentHost().capture))) {
    impl_->watchExit();
}

ScanRecorder::ScanRecorder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->watchExit();
}

ScanRecorder::~ScanRecorder() {
    impl_->release();
}

bool ScanRecorder::canUse(CameraType camera, const ScanSequenceType& type) const {
    return impl_->canUse(camera, type);
}
std::vector<CameraType> ScanRecorder::availableCameras(const ScanSequenceType& type) const {
    return impl_->availableCameras(type);
}
std::shared_ptr<RecorderDelegate> ScanRecorder::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate.lock();
}
void ScanRecorder::setDelegate(const std::shared_ptr<RecorderDelegate>& delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = delegate;
}
std::shared_ptr<RecorderFrameSelector> ScanRecorder::selector() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->selector.lock();
}
void ScanRecorder::setSelector(const std::shared_ptr<RecorderFrameSelector>& selector) {
    std::lock_guard lock(impl_->mutex);
    impl_->selector = selector;
}
std::shared_ptr<PreviewView> ScanRecorder::previewView() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->previewView.lock();
}
void ScanRecorder::setPreviewView(const std::shared_ptr<PreviewView>& view) {
    std::lock_guard lock(impl_->mutex);
    impl_->previewView = view;
}
// The host may let the recorder go from a call an operation makes (a state change, a
// completion): each operation holds the Impl until it has run.
void ScanRecorder::prepareForRecord(const RecorderSettings& settings,
                                    std::shared_ptr<ImageFilter> imageFilter,
                                    std::shared_ptr<SensorFilter> sensorFilter,
                                    PrepareCompletion completion) {
    const std::shared_ptr<Impl> impl = impl_;
    // The settings are the host's: kept by value for a preparation that runs later.
    impl->perform([impl, settings = QV7RecorderSettings(settings.cameraType()),
                   imageFilter = std::move(imageFilter), sensorFilter = std::move(sensorFilter),
                   completion = std::move(completion)](Impl::Done done) mutable {
        impl->prepareForRecord(settings, std::move(imageFilter), std::move(sensorFilter),
                               std::move(completion), std::move(done));
    });
}
void ScanRecorder::startRecord() {
    const std::shared_ptr<Impl> impl = impl_;
    impl->perform([impl](Impl::Done done) {
        impl->startRecord();
        done();
    });
}
void ScanRecorder::cancelRecord(std::function<void()> completion) {
    const std::shared_ptr<Impl> impl = impl_;
    impl->perform([impl, completion = std::move(completion)](Impl::Done done) mutable {
        impl->cancelRecord(std::move(completion));
        done();
    });
}
void ScanRecorder::stopRecord(StopCompletion completion) {
    const std::shared_ptr<Impl> impl = impl_;
    impl->perform([impl, completion = std::move(completion)](Impl::Done done) mutable {
        impl->stopRecord(std::move(completion), std::move(done));
    });
}
RecordState ScanRecorder::state() const {
    return impl_->state();
}

}  // namespace qv7
