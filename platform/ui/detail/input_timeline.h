#pragma once
// InputTimeline: puts the time stamps an input source gives its events (an X server's time,
// SDL's ticks: milliseconds on a clock of its own, wrapping at 2^32) on the window's clock,
// so that a gesture is timed by when its input happened, not by when a busy main loop got to
// it. A drag held still before its release was held still, however late both were handled.
//
// The two clocks are never compared directly: each event lies after the one before by what
// their stamps say, and never after the moment it is handled. The first event is placed at
// that moment; one handled promptly puts the timeline back on the window's clock, and those
// that follow keep their true distances from it. Times never go back.
//
//   InputTimeline timeline;
//   const double when = timeline.place(event.xbutton.time, window.clock().now());
//
// One source per timeline. Main thread (as the window host).

#include <cstdint>
#include <optional>

namespace platform::ui::detail {

class InputTimeline {
  public:
    // The time on the window's clock (seconds) of an event the source stamped `stamp`
    // (milliseconds), handled at `now` (seconds on the window's clock): at most `now`, and not
    // before the event placed last.
    double place(uint32_t stamp, double now);

  private:
    struct Placed {
        uint32_t stamp;
        double time;
    };
    std::optional<Placed> last_;
};

}  // namespace platform::ui::detail
