/*
 * Runs a capture session. Inputs and outputs are linked through connections, and updateSource
 * starts the first input's frame source while the session runs outside a configuration batch,
 * stopping the previous source. Each frame reaches handleFrame on the source's thread, where it is
 * oriented as the video connection asks and shown on the preview layers. It is paired with depth
 * when the depth output belongs to the same synchronizer, then handed to
 * DataOutputSynchronizer::deliver, which posts it to the delegate's queue. Outputs' connection and
 * synchronizer fields are set under each output's mutex; where both locks are held, the session's
 * is taken first.
 */
#include "platform/capture/session.h"

#include <algorithm>

#include "platform/capture/depth_conversion.h"
#include "platform/image/convert.h"

namespace platform::capture {

std::shared_ptr<CaptureConnection> CaptureOutput::connection(MediaType mediaType) const {
    std::lock_guard lock(mutex_);
    // Returns null unless a connection exists and carries the requested media type, so asking a
    // video output for depth gives nothing.
    if (!connection_ || connection_->mediaType() != mediaType) return nullptr;
    return connection_;
}

std::optional<DepthData> DepthData::converting(image::PixelFormat format) const {
    // The calibration is kept unchanged. An empty map or a failed conversion gives nullopt.
    if (!depthDataMap) return std::nullopt;
    auto converted = convertDepth(*depthDataMap, format);
    if (!converted) return std::nullopt;
    return DepthData{converted, cameraCalibrationData};
}

std::string SynchronizedSampleBufferData::description() const {
    // Reads like "<SynchronizedSampleBufferData time 600/600 1080x1920>". The size appears only
    // when an image is present, and " dropped" is added when the sample was dropped.
    const MediaTime time = sampleBuffer.presentationTimeStamp();
    std::string text = "<SynchronizedSampleBufferData time " + std::to_string(time.value) + "/" +
                       std::to_string(time.timescale);
    if (const auto& picture = sampleBuffer.imageBuffer()) {
        text += " " + std::to_string(picture->width()) + "x" + std::to_string(picture->height());
    }
    return text + (sampleBufferWasDropped ? " dropped>" : ">");
}

const SynchronizedData* SynchronizedDataCollection::synchronizedData(
    const CaptureOutput& output) const {
    // Matches outputs by address; returns null when the output has no entry.
    for (const auto& [owner, data] : entries_) {
        if (owner == &output) return &data;
    }
    return nullptr;
}

DataOutputSynchronizer::DataOutputSynchronizer(Token,
                                               std::vector<std::shared_ptr<CaptureOutput>> outputs)
    : outputs_(std::move(outputs)) {}

std::shared_ptr<DataOutputSynchronizer> DataOutputSynchronizer::make(
    std::vector<std::shared_ptr<CaptureOutput>> outputs) {
    // Null outputs are removed before linking, so dataOutputs holds only real outputs.
    std::erase(outputs, nullptr);
    auto synchronizer = std::make_shared<DataOutputSynchronizer>(Token{}, std::move(outputs));
    for (const auto& output : synchronizer->outputs_) {
        std::lock_guard lock(output->mutex_);
        // Each output keeps only a weak link, so the synchronizer lives only while its caller
        // holds it, and handleFrame finds it through this link. A later make over the same output
        // replaces the link.
        output->synchronizer_ = synchronizer;
    }
    return synchronizer;
}

void DataOutputSynchronizer::setDelegate(std::weak_ptr<DataOutputSynchronizerDelegate> delegate,
                                         dispatch::QueuePtr queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

void DataOutputSynchronizer::deliver(SynchronizedDataCollection collection, bool discardsLate) {
    dispatch::QueuePtr queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_;
    }
    // Without a queue, which setDelegate supplies, the collection is dropped silently and not
    // counted.
    if (!queue) return;
    // inFlight_ is set from posting until the delegate call returns. When a collection arrives
    // while one is pending and late frames are discarded, it is counted in discardedLate_ and
    // dropped; otherwise it is posted anyway.
    if (inFlight_.exchange(true)) {
        if (discardsLate) {
            discardedLate_.fetch_add(1);
            return;
        }
    }
    // The block holds the synchronizer weakly, so a pending delivery does not keep it alive, and
    // the collection is dropped if the synchronizer is gone.
    std::weak_ptr<DataOutputSynchronizer> weakSelf = weak_from_this();
    queue->async([weakSelf, collection = std::move(collection)] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::shared_ptr<DataOutputSynchronizerDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            // The delegate is read when the block runs, not when it is posted, so a delegate set
            // in between receives the collection.
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->dataOutputSynchronizer(*self, collection);
        self->inFlight_ = false;
    });
}

Result<std::shared_ptr<DeviceInput>> DeviceInput::make(CaptureDevicePtr device) {
    // A device without a frame source cannot feed a session, so it is refused with the same error
    // as a null device.
    if (!device || !device->source())
        return fail(Error("capture", -11814, "Cannot use the capture device"));
    return std::make_shared<DeviceInput>(std::move(device));
}

std::shared_ptr<CaptureSession> CaptureSession::make() {
    return std::make_shared<CaptureSession>(Token{});
}

CaptureSession::~CaptureSession() {
    // Stopping the active source ends deliveries; sinks reach the session only through a weak
    // pointer, which no longer locks at this point.
    if (activeSource_) activeSource_->stop();
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    // Nesting is counted. updateSource does nothing until every begin has its commit, so changes
    // made in between take effect together.
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    {
        std::lock_guard lock(mutex_);
        // An unmatched commit does not push the depth below zero, but it still runs updateSource.
        if (configurationDepth_ > 0) --configurationDepth_;
    }
    updateSource();
}

SessionPreset CaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

void CaptureSession::setSessionPreset(SessionPreset preset) {
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

bool CaptureSession::canAddInput(const std::shared_ptr<DeviceInput>& input) const {
    std::lock_guard lock(mutex_);
    // A session takes one input at a time; a second is refused until the first is removed.
    return input && inputs_.empty();
}

void CaptureSession::addInput(std::shared_ptr<DeviceInput> input) {
    {
        std::lock_guard lock(mutex_);
        if (!input || !inputs_.empty()) return;
        inputs_.push_back(std::move(input));
        refreshConnectionsLocked();
    }
    updateSource();
}

void CaptureSession::removeInput(const std::shared_ptr<DeviceInput>& input) {
    {
        std::lock_guard lock(mutex_);
        std::erase(inputs_, input);
        refreshConnectionsLocked();
    }
    updateSource();
}

std::vector<std::shared_ptr<DeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    std::lock_guard lock(mutex_);
    if (!output) return false;
    // Refuses an output already added or one that shares a media type with an added output.
    // addOutput itself checks only identity.
    return std::none_of(outputs_.begin(), outputs_.end(), [&](const auto& known) {
        return known == output || known->mediaType() == output->mediaType();
    });
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
    std::lock_guard lock(mutex_);
    if (!output || std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return;
    outputs_.push_back(std::move(output));
    refreshConnectionsLocked();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    std::lock_guard lock(mutex_);
    if (std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end()) return;
    std::erase(outputs_, output);
    // The lock order here is session, then output, the same order refreshConnectionsLocked uses.
    std::lock_guard outputLock(output->mutex_);
    output->connection_.reset();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void CaptureSession::refreshConnectionsLocked() {
    // Connections follow the first input's device. Video outputs link to any device, and depth
    // outputs only to one whose profile has a depth calibration; with no input, every connection
    // is dropped.
    const CaptureDevicePtr device = inputs_.empty() ? nullptr : inputs_.front()->device();
    for (const auto& output : outputs_) {
        std::lock_guard outputLock(output->mutex_);
        const bool linked =
            device && (output->mediaType() == MediaType::video ||
                       (output->mediaType() == MediaType::depthData && device->hasDepth()));
        if (!linked) {
            output->connection_.reset();
        } else if (!output->connection_) {
            output->connection_ = std::make_shared<CaptureConnection>(
                output->mediaType(), output->mediaType() == MediaType::video &&
                                         device->profile().intrinsicMatrix.has_value());
        }
    }
}

void CaptureSession::startRunning() {
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    updateSource();
}

void CaptureSession::stopRunning() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    updateSource();
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void CaptureSession::addPreviewLayer(const std::shared_ptr<VideoPreviewLayer>& layer) {
    std::lock_guard lock(mutex_);
    std::erase_if(previewLayers_, [](const auto& known) { return known.expired(); });
    previewLayers_.push_back(layer);
}

void CaptureSession::updateSource() {
    // sourceSwitchMutex_ serialises whole switches, so two callers cannot stop and start sources
    // in crossed order. stop and start run outside the session mutex, which handleFrame takes from
    // the source's thread.
    std::lock_guard switching(sourceSwitchMutex_);
    std::shared_ptr<FrameSource> wanted, previous;
    {
        std::lock_guard lock(mutex_);
        if (configurationDepth_ > 0) return;
        // The wanted source is the first input's source, and only while the session runs. For
        // example, stopRunning makes it null, which stops the active source below.
        if (running_ && !inputs_.empty()) wanted = inputs_.front()->device()->source();
        if (wanted == activeSource_) return;
        previous = activeSource_;
        activeSource_ = wanted;
    }
    if (previous) previous->stop();
    if (wanted) {
        std::weak_ptr<CaptureSession> weakSelf = weak_from_this();
        // The sink holds the session weakly, so a running source never keeps the session alive.
        auto started = wanted->start([weakSelf](Frame frame) {
            if (auto self = weakSelf.lock()) self->handleFrame(frame);
        });
        // A failed start clears activeSource_, so the next updateSource finds no active source and
        // tries to start it again.
        if (!started) {
            std::lock_guard lock(mutex_);
            if (activeSource_ == wanted) activeSource_.reset();
        }
    }
}

namespace {

// The colour frame turned and mirrored as the connection asks.
image::PixelBufferPtr orientFrame(const image::PixelBufferPtr& frame,
                                  const CaptureConnection& connection) {
    if (!frame || frame->format() != image::PixelFormat::bgra32) return nullptr;
    // For example, a 1920x1080 frame in portrait gets 3 turns and becomes 1080x1920, while a
    // portrait-shaped frame stays upright.
    int quarterTurns = 0;  // counter-clockwise
    const bool landscapeFrame = frame->width() > frame->height();
    switch (connection.videoOrientation()) {
        case VideoOrientation::portrait:
            quarterTurns = landscapeFrame ? 3 : 0;
            break;
        case VideoOrientation::portraitUpsideDown:
            quarterTurns = landscapeFrame ? 1 : 2;
            break;
        case VideoOrientation::landscapeRight:
            quarterTurns = 0;
            break;
        case VideoOrientation::landscapeLeft:
            quarterTurns = 2;
            break;
    }
    // An odd number of turns swaps width and height in the new buffer.
    const bool swaps = quarterTurns % 2 == 1;
    auto oriented = image::PixelBuffer::create(swaps ? frame->height() : frame->width(),
                                               swaps ? frame->width() : frame->height(),
                                               image::PixelFormat::bgra32);
    if (!oriented) return nullptr;
    const image::PixelView from{frame->baseAddress(), frame->width(), frame->height(),
                                frame->bytesPerRow()};
    const image::MutablePixelView to{oriented->baseAddress(), oriented->width(), oriented->height(),
                                     oriented->bytesPerRow()};
    if (!image::rotate4ByteRegion(from, to, quarterTurns)) return nullptr;
    // Mirroring is applied after rotation, on the oriented picture.
    if (connection.isVideoMirrored()) image::mirror4ByteRegion(to);
    return oriented;
}

}  // namespace

void CaptureSession::handleFrame(const Frame& frame) {
    CaptureDevicePtr device;
    std::shared_ptr<VideoDataOutput> video;
    std::shared_ptr<DepthDataOutput> depth;
    std::vector<std::weak_ptr<VideoPreviewLayer>> previews;
    {
        std::lock_guard lock(mutex_);
        // Frames arriving after stopRunning or with no input are ignored. The state is copied
        // under the lock so that nothing below holds it.
        if (!running_ || inputs_.empty()) return;
        device = inputs_.front()->device();
        previews = previewLayers_;
        for (const auto& output : outputs_) {
            // If several outputs share a class, the last one added is used.
            if (auto asVideo = std::dynamic_pointer_cast<VideoDataOutput>(output)) video = asVideo;
            if (auto asDepth = std::dynamic_pointer_cast<DepthDataOutput>(output)) depth = asDepth;
        }
    }
    if (!video) return;
    auto videoConnection = video->connection(MediaType::video);
    if (!videoConnection || !videoConnection->isEnabled()) return;
    std::shared_ptr<DataOutputSynchronizer> synchronizer;
    {
        std::lock_guard lock(video->mutex_);
        synchronizer = video->synchronizer_.lock();
    }
    // Without a video output linked to a live synchronizer, the frame goes nowhere, not even to
    // the preview layers.
    if (!synchronizer) return;

    SynchronizedSampleBufferData videoData;
    videoData.sampleBuffer.setPresentationTimeStamp(frame.presentationTime);
    videoData.sampleBufferWasDropped = frame.videoDropped;
    videoData.droppedReason = frame.videoDropped ? frame.videoDroppedReason : DroppedReason::none;
    // A dropped video frame has no image, is not shown and gets no intrinsic attachment, but it is
    // still delivered so the delegate sees the drop.
    if (!frame.videoDropped) {
        videoData.sampleBuffer.setImageBuffer(orientFrame(frame.image, *videoConnection));
        for (const auto& preview : previews) {
            if (auto layer = preview.lock()) layer->display(videoData.sampleBuffer.imageBuffer());
        }
        if (videoConnection->isCameraIntrinsicMatrixDeliveryEnabled() &&
            device->profile().intrinsicMatrix) {
            videoData.sampleBuffer.setAttachment(
                kCameraIntrinsicMatrixKey, intrinsicMatrixData(*device->profile().intrinsicMatrix));
        }
    }

    SynchronizedDataCollection collection;
    const auto& members = synchronizer->dataOutputs();
    const auto isMember = [&](const std::shared_ptr<CaptureOutput>& output) {
        return std::find(members.begin(), members.end(), output) != members.end();
    };
    collection.add(video.get(), std::move(videoData));
    // Depth joins only when the depth output belongs to the same synchronizer, the frame has a map
    // and the depth connection is enabled; otherwise the collection holds video alone.
    if (depth && isMember(depth) && frame.depth) {
        auto depthConnection = depth->connection(MediaType::depthData);
        if (depthConnection && depthConnection->isEnabled()) {
            SynchronizedDepthData depthData;
            depthData.depthData.depthDataMap = frame.depth;
            // A calibration sent with the frame overrides the profile's.
            depthData.depthData.cameraCalibrationData = frame.depthCalibration
                                                            ? frame.depthCalibration
                                                            : device->profile().depthCalibration;
            depthData.depthDataWasDropped = frame.depthDropped;
            depthData.droppedReason =
                frame.depthDropped ? frame.depthDroppedReason : DroppedReason::none;
            collection.add(depth.get(), std::move(depthData));
        }
    }
    // The synchronizer posts to its own queue, so the delegate does not run on the source's
    // thread.
    synchronizer->deliver(std::move(collection), video->alwaysDiscardsLateVideoFrames());
}

}  // namespace platform::capture
