#pragma once
// Small value types that the recorder shares with its host.

#include <array>

#include "qv7/export.h"

namespace qv7 {

// A 3 × 3 float matrix by columns: columns[i] is the i-th column.
using Matrix3x3 = std::array<std::array<float, 3>, 3>;

// What travels with a captured frame: its time in seconds (the capture source's clock) and
// the camera's intrinsic matrix for it. Hosts read them; the library makes them.
class QV7_EXPORT Attachments {
  public:
    double timestamp() const { return timestamp_; }
    const Matrix3x3& intrinsic() const { return intrinsic_; }

  private:
    friend struct AttachmentsMaker;
    Attachments(double timestamp, const Matrix3x3& intrinsic)
        : timestamp_(timestamp), intrinsic_(intrinsic) {}
    double timestamp_ = 0;
    Matrix3x3 intrinsic_{};
};

// The cameras a recording can use.
enum class CameraType {
    lidar,      // rear camera with scene depth
    trueDepth,  // front camera with depth
    rgbBack,    // rear colour camera only
    rgbFront,   // front colour camera only
};

// Where the recorder stands; reported on every change. `finished` comes with stopRecord, or
// unasked when the camera went away (see recorder.h).
enum class RecordState { ready, scanning, finished };

}  // namespace qv7
