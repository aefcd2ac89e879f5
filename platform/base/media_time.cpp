/*
 * Arithmetic and conversions for MediaTime, a rational time value/timescale. Rescaling rounds half
 * away from zero, comparison cross-multiplies instead of dividing, and sums and differences first
 * move both operands to the larger timescale through convertScale. Products are taken in 128 bits
 * so value times timescale cannot overflow before the division or comparison.
 */
#include "platform/base/media_time.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

using Wide = __int128;

int64_t roundedRescale(int64_t value, int64_t from, int64_t to) {
    // value * to / from, rounded half away from zero, without overflow in between.
    Wide product = static_cast<Wide>(value) * to;
    Wide half = from / 2;
    // Adding or subtracting half before the truncating division rounds away from zero: 1/3
    // rescaled to timescale 2 is (2 + 1) / 3 = 1, and -1/3 is (-2 - 1) / 3 = -1.
    Wide result = product >= 0 ? (product + half) / from : (product - half) / from;
    return static_cast<int64_t>(result);
}

int32_t finerTimescale(const MediaTime& a, const MediaTime& b) {
    return std::max(a.timescale, b.timescale);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) return invalid();
    return {static_cast<int64_t>(std::llround(seconds * timescale)), timescale};
}

double MediaTime::seconds() const {
    if (!isValid()) return 0;
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0) return invalid();
    if (newTimescale == timescale) return *this;
    return {roundedRescale(value, timescale, newTimescale), newTimescale};
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    // false orders below true, so an invalid time is below any valid one, and two invalid times
    // compare equal whatever their values.
    if (!a.isValid() || !b.isValid()) return a.isValid() <=> b.isValid();
    Wide left = static_cast<Wide>(a.value) * b.timescale;
    Wide right = static_cast<Wide>(b.value) * a.timescale;
    return left < right
               ? std::strong_ordering::less
               : (left > right ? std::strong_ordering::greater : std::strong_ordering::equal);
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    // 12/30 plus 1/600 becomes 240/600 plus 1/600, which is 241/600; when the coarser timescale
    // does not divide the finer one, convertScale rounds.
    int32_t scale = finerTimescale(a, b);
    return {a.convertScale(scale).value - b.convertScale(scale).value, scale};
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    int32_t scale = finerTimescale(a, b);
    return {a.convertScale(scale).value + b.convertScale(scale).value, scale};
}

}  // namespace platform
