/*
 * Keeps, for each level, the time and message of the last check in one mutex-guarded state that is
 * allocated once and never freed. check builds its line under the lock but writes it after
 * releasing the lock, to the test output if one is set, else to standard output. Tests may swap
 * the clock and the output, and reset both maps.
 */
#include "app/core/time_checker.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>

#include "app/core/logger.h"

namespace korvane {

namespace {

struct State {
    std::mutex mutex;
    std::map<std::string, double> lastTimes;
    std::map<std::string, std::string> lastMessages;
    std::function<void(const std::string&)> output;
    std::function<double()> clock;
};

State& state() {
    static auto* instance = new State();
    return *instance;
}

}  // namespace

std::string formatDecimal(double value, int places) {
    double scale = std::pow(10.0, places);
    double rounded = std::round(value * scale) / scale;  // std::round: halves away from zero
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), rounded);
    std::string text(buffer, result.ptr);
    // to_chars gives the shortest round-trip text, so whole numbers come out without a point; for
    // example 2.0 prints "2" and becomes "2.0".
    if (text.find_first_of(".e") == std::string::npos && text != "inf" && text != "-inf" &&
        text != "nan") {
        text += ".0";
    }
    return text;
}

void TimeChecker::check(const std::string& message, const std::string& level) {
    auto& s = state();
    std::string line;
    {
        std::lock_guard lock(s.mutex);
        double now = s.clock ? s.clock() : absoluteTimeNow();
        auto lastTime = s.lastTimes.find(level);
        // With no earlier time for this level, the gap is measured from appLaunchTime.
        double last = lastTime == s.lastTimes.end() ? appLaunchTime.load() : lastTime->second;
        s.lastTimes[level] = now;
        std::string levelText = level.empty() ? "" : " level: " + level;
        auto lastMessage = s.lastMessages.find(level);
        // A line needs an earlier non-empty message for this level. For example, checks "a" at 1.0
        // and then "b" at 1.25 on level L print " level: L: a ➡️ b: 0.25". An empty message is
        // still stored, so the next check of that level prints nothing.
        if (lastMessage != s.lastMessages.end() && !lastMessage->second.empty()) {
            line = levelText + ": " + lastMessage->second + " ➡️ " + message + ": " +
                   formatDecimal(now - last, 4);
        }
        s.lastMessages[level] = message;
    }
    if (line.empty()) return;
    if (s.output) {
        s.output(line);
    } else {
        std::cout << line << std::endl;
    }
}

void TimeChecker::setOutputForTesting(std::function<void(const std::string&)> output) {
    std::lock_guard lock(state().mutex);
    state().output = std::move(output);
}

void TimeChecker::setClockForTesting(std::function<double()> clock) {
    std::lock_guard lock(state().mutex);
    state().clock = std::move(clock);
}

void TimeChecker::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().lastTimes.clear();
    state().lastMessages.clear();
    state().output = nullptr;
    state().clock = nullptr;
}

}  // namespace korvane
