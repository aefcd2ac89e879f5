#pragma once
// MediaTime: the time of a sample, shared by capture (frame times, exposure durations) and the
// movie layer (sample, session and track times). A rational number of seconds, exact across
// timescales; a plain value, no owning thread.
//
//   MediaTime frame{12, 30};                          // 0.4 s
//   MediaTime later = frame + MediaTime{1, 600};      // on the finer timescale, 600
//   if (later > frame) ... later.seconds() ...

#include <compare>
#include <cstdint>

namespace platform {

// A time as a rational number of seconds, value / timescale. A timescale of 0 marks an
// invalid time ("none").
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;

    static MediaTime invalid() { return {}; }
    static MediaTime zero() { return {0, 1}; }
    // The nearest time on the given timescale.
    static MediaTime fromSeconds(double seconds, int32_t timescale);

    bool isValid() const { return timescale > 0; }
    double seconds() const;
    // The nearest time on another timescale.
    MediaTime convertScale(int32_t newTimescale) const;

    // Exact comparisons across timescales; invalid times compare below every valid one.
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
};

// The difference on the finer of the two timescales.
MediaTime operator-(const MediaTime& a, const MediaTime& b);
MediaTime operator+(const MediaTime& a, const MediaTime& b);

}  // namespace platform
