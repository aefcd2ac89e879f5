#pragma once
// A camera that plays a video file (FFmpeg), looping at its end. Each frame carries its time
// since the start of playback, growing across loops. Frames come at the file's own pace in
// real time; unpaced they come as fast as they decode; with a FrameClock they come as a test
// moves that clock.
//
// Threads: frames reach the sink on the source's playing thread. stop(), and the source's end,
// may come from any thread, the sink included: the playing thread then ends once the sink
// returns.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/result.h"
#include "platform/capture/frame_source.h"

namespace platform::capture {

// A clock a test moves by hand. A video-file camera paced by it hands a frame to its sink
// once the clock has reached the frame's time, and otherwise waits. Any thread.
//
//   auto clock = std::make_shared<FrameClock>();
//   auto camera = makeVideoFileSource(path, clock);
//   clock->advanceTo(1.5);
//   clock->waitUntilPassed(1.5);  // every frame up to 1.5 s has gone to the sink
class FrameClock {
  public:
    // Moves the clock forward to `seconds`; a time before the current one changes nothing.
    void advanceTo(double seconds);
    double now() const;
    // Waits (bounded by `timeout`) until the source waits for a frame after `seconds`: every
    // frame up to then has been handed to the sink. False on the time-out.
    bool waitUntilPassed(double seconds,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The source's side, before it hands over the frame of time `seconds` (after the
    // previous one has gone): waits until the clock reaches it; false once `stopping` is set
    // (checked every 20 ms).
    bool waitForFrame(double seconds, const std::atomic<bool>& stopping);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    double now_ = 0;
    double waitingFor_ = -1;  // the frame time the source waits for; -1 before the first
};

enum class VideoFilePacing { realTime, unpaced };

// Fails when the file does not open or has no decodable video stream.
Result<std::shared_ptr<FrameSource>> makeVideoFileSource(
    const std::string& path, VideoFilePacing pacing = VideoFilePacing::realTime);
Result<std::shared_ptr<FrameSource>> makeVideoFileSource(const std::string& path,
                                                         std::shared_ptr<FrameClock> clock);

}  // namespace platform::capture
