#pragma once
// What the capture screens report to the capture flow: the camera screen's photos, the photo
// review's buttons and the permission view's buttons. Called on the main loop.

namespace korvane {

struct PhotoWithParams;

class CameraViewControllerDelegate {
  public:
    virtual ~CameraViewControllerDelegate() = default;
    // Once per captured photo.
    virtual void didCapture(const PhotoWithParams& photo) = 0;
};

class CameraPreviewDelegate {
  public:
    virtual ~CameraPreviewDelegate() = default;
    virtual void tapNext() = 0;
    virtual void tapRetake() = 0;
};

class AccessPhotoAudioViewDelegate {
  public:
    virtual ~AccessPhotoAudioViewDelegate() = default;
    virtual void tapCamera() = 0;
    virtual void tapAudio() = 0;
};

}  // namespace korvane
