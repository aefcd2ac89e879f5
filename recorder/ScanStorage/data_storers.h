#pragma once
// The two storers a sequence store drives: one turns colour frames into a movie, the other
// depth frames into one compressed stream. Each does its work on a serial queue of its own,
// so handing in a frame never blocks the capture; each is made once and prepared again, on a
// new file, for every recording.
//
// Every frame a storer accepts between a preparation and the next finish is written (the
// finish waits behind the frames already queued), so the files always match the timestamp
// lines the store keeps for the same frames. The colour storer refuses a frame when its
// encoder is too far behind; the store then drops the whole frame.
//
// A recording that is thrown away (discard, or a new preparation before the finish) is not
// written out: its queued frames are dropped, and nothing of it stays. No operation waits for
// the storer's queue, so a slow encoder never holds up the caller.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/base/result.h"
#include "qv7/pixel_buffer.h"

namespace qv7 {

// How the colour frames are laid out.
enum class ImagePixelType {
    bgra,  // 32-bit BGRA
    yuv,   // bi-planar 4:2:0 luma/chroma, converted to ARGB (turned upright when landscape)
};

struct FrameSize {
    double width = 0;
    double height = 0;
    bool operator==(const FrameSize&) const = default;
};

class ImageCameraDataStorer {
  public:
    using Completion = std::function<void(bool ok, std::optional<platform::Error> error)>;
    virtual ~ImageCameraDataStorer() = default;
    // Starts a new movie at the location; fails with the writer's error (the storer then
    // writes nothing until the next preparation).
    virtual platform::Status prepareToWrite(const std::filesystem::path& location) = 0;
    // Queues one frame; returns at once. False when the encoder's backlog is full: the frame
    // is refused, and the caller drops what belongs with it. Frames after finish are
    // ignored (true).
    virtual bool append(const PixelBuffer& frame) = 0;
    // Closes the movie once the queued frames are written and reports once, on a background
    // queue: failure with an error when there is no movie to close or the writer failed.
    virtual void finish(Completion completion) = 0;
    // Throws the prepared movie away: queued frames are dropped, the file is not made, and
    // frames are ignored until the next preparation. Nothing happens after a finish.
    virtual void discard() = 0;
};

class DepthCameraDataStorer {
  public:
    virtual ~DepthCameraDataStorer() = default;
    // Starts a new stream into a new file at the location; fails when the file cannot be
    // created (the storer then accepts nothing until the next preparation).
    virtual platform::Status prepareToWrite(const std::filesystem::path& location) = 0;
    virtual void append(const PixelBuffer& frame) = 0;
    // Ends the stream once the queued frames are in and reports once, on the storer's queue:
    // false when it was never prepared or anything failed to be written.
    virtual void finish(std::function<void(bool ok)> completion) = 0;
    // Throws the prepared stream away: queued frames are dropped and its file is closed as it
    // is (the store deletes it); frames are ignored until the next preparation. Nothing
    // happens after a finish.
    virtual void discard() = 0;
};

}  // namespace qv7
