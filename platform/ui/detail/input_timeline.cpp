#include "platform/ui/detail/input_timeline.h"

#include <algorithm>

namespace platform::ui::detail {

double InputTimeline::place(uint32_t stamp, double now) {
    double time = now;
    if (last_) {
        // The distance from the last event, across the stamp's wrap: the difference of two
        // stamps read as a signed number of milliseconds.
        const auto apart = static_cast<int32_t>(stamp - last_->stamp);
        time = std::clamp(last_->time + apart / 1000.0, last_->time, std::max(now, last_->time));
    }
    last_ = Placed{stamp, time};
    return time;
}

}  // namespace platform::ui::detail
