#pragma once
// VideoPreviewLayer: the live picture of a capture session. It keeps the latest oriented
// colour frame for whoever draws it, inside its frame rectangle with its gravity.

#include <memory>
#include <mutex>

#include "platform/capture/types.h"
#include "platform/image/pixel_buffer.h"

namespace platform::capture {

class CaptureSession;

class VideoPreviewLayer {
  public:
    // Attaches itself to the session, which then hands it every delivered colour frame.
    static std::shared_ptr<VideoPreviewLayer> make(const std::shared_ptr<CaptureSession>& session);

    Rect frame() const;
    void setFrame(Rect frame);
    VideoGravity videoGravity() const;
    void setVideoGravity(VideoGravity gravity);
    std::shared_ptr<CaptureSession> session() const { return session_.lock(); }

    image::PixelBufferPtr latestFrame() const;
    void display(image::PixelBufferPtr frame);

  private:
    std::weak_ptr<CaptureSession> session_;
    mutable std::mutex mutex_;
    Rect frame_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    image::PixelBufferPtr latest_;
};

}  // namespace platform::capture
