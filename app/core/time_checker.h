#pragma once
// TimeChecker: a debug timing print. Each check of a level prints the time since the
// previous check of that level, naming both messages; the first check of a level prints
// nothing.

#include <functional>
#include <string>

namespace korvane {

class TimeChecker {
  public:
    static void check(const std::string& message, const std::string& level = "");

    // Tests replace where lines go and the clock (absolute seconds), and clear the state.
    static void setOutputForTesting(std::function<void(const std::string&)> output);
    static void setClockForTesting(std::function<double()> clock);
    static void resetForTesting();
};

// Rounds to `places` decimals, halves away from zero, and prints the shortest text that
// reads back as that number, with ".0" for whole numbers (1.235, 0.5, 2.0).
std::string formatDecimal(double value, int places);

}  // namespace korvane
