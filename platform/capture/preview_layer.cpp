/*
 * Keeps a preview layer's geometry and latest frame behind one mutex, so the session's frame
 * thread can call display while a drawing thread reads latestFrame, frame or gravity.
 */
#include "platform/capture/preview_layer.h"

#include "platform/capture/session.h"

namespace platform::capture {

std::shared_ptr<VideoPreviewLayer> VideoPreviewLayer::make(
    const std::shared_ptr<CaptureSession>& session) {
    auto layer = std::make_shared<VideoPreviewLayer>();
    // The session is held weakly, so the layer never keeps it alive, and session() returns null
    // once it is gone.
    layer->session_ = session;
    if (session) session->addPreviewLayer(layer);
    return layer;
}

Rect VideoPreviewLayer::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}
void VideoPreviewLayer::setFrame(Rect frame) {
    std::lock_guard lock(mutex_);
    frame_ = frame;
}
VideoGravity VideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}
void VideoPreviewLayer::setVideoGravity(VideoGravity gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}
image::PixelBufferPtr VideoPreviewLayer::latestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
}
void VideoPreviewLayer::display(image::PixelBufferPtr frame) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
}

}  // namespace platform::capture
