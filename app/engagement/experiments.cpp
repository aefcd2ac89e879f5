/*
 * Stores and reads the one experiment's cohort in user defaults and decides whether it counts as
 * active at a given moment. Setuper draws a cohort through InsideSampleChecker and writes the
 * table back. ExperimentManager reads the same table on each question and checks it against the
 * window from experimentStartDate and experimentEndDate, which are recomputed from the clock and
 * the receipt every time. Every read goes through the raw-value functions, so stored strings that
 * match no enum value are dropped.
 */
#include "app/engagement/experiments.h"

#include <ctime>
#include <random>

#include "app/core/bundle_info.h"
#include "platform/storage/user_defaults.h"

namespace korvane::AB {

namespace {

constexpr const char* kExperimentsKey = "keyExperiments";
constexpr double kActiveThreshold = 50;
// On a sandbox receipt the window starts this long before `now`, so it is open at every question.
constexpr std::chrono::seconds kSandboxLead{1000};
constexpr int kWindowDays = 14;

// 1 January 1970 00:00:01 UTC: a window that begins and ends there is long closed.
const TimePoint kFallbackDate = TimePoint(std::chrono::seconds(1));

std::optional<TimePoint> localDate(std::tm fields) {
    // -1 lets mktime decide from the time zone whether daylight saving applies on that day.
    fields.tm_isdst = -1;
    std::time_t made = std::mktime(&fields);
    // mktime gives -1 for a time it cannot represent; callers then fall back to kFallbackDate.
    if (made == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(made);
}

}  // namespace

// Only one enumerator exists, so every value maps to "test".
std::string_view rawValue(Experiment) {
    return "test";
}
std::string_view rawValue(ExperimentGroup) {
    return "test";
}

std::string_view rawValue(Status status) {
    switch (status) {
        case Status::active:
            return "active";
        case Status::control:
            return "control";
        case Status::notDeterminate:
            return "notDeterminate";
    }
    // Reached only for a value outside the three enumerators.
    return "notDeterminate";
}

std::optional<Experiment> experimentFromRawValue(std::string_view text) {
    if (text == "test") return Experiment::test;
    return std::nullopt;
}

std::optional<Status> statusFromRawValue(std::string_view text) {
    // notDeterminate parses too; setupExperiments treats it like a missing entry.
    for (Status status : {Status::active, Status::control, Status::notDeterminate}) {
        if (rawValue(status) == text) return status;
    }
    return std::nullopt;
}

ExperimentTable readExperiments(const platform::storage::UserDefaults& defaults) {
    ExperimentTable table;
    auto stored = defaults.table(kExperimentsKey);
    if (!stored) return table;
    for (const auto& [key, value] : *stored) {
        auto experiment = experimentFromRawValue(key);
        auto status = statusFromRawValue(value);
        // An entry whose key or value does not parse is skipped without losing the others.
        if (experiment && status) table[*experiment] = *status;
    }
    return table;
}

void writeExperiments(platform::storage::UserDefaults& defaults, const ExperimentTable& table) {
    platform::storage::UserDefaults::Table stored;
    for (const auto& [experiment, status] : table)
        stored[std::string(rawValue(experiment))] = rawValue(status);
    (void)defaults.set(kExperimentsKey,
                       stored);  // a cohort that cannot be kept is drawn again next launch
}

Status InsideSampleChecker::statusForDraw(double draw) const {
    // Example: hundredPercentNumber 40 makes every draw active; with the default 100 a draw of 50
    // or less, about half of them, is active.
    if (hundredPercentNumber < kActiveThreshold) return Status::active;
    return draw <= kActiveThreshold ? Status::active : Status::control;
}

Status InsideSampleChecker::randomStatus() const {
    if (hundredPercentNumber < kActiveThreshold) return Status::active;
    // Seeded once per thread from random_device, so threads neither share nor lock an engine.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> draw(0.0, hundredPercentNumber);
    return statusForDraw(draw(engine));
}

void Setuper::setupExperiments() const {
    auto& defaults = platform::storage::UserDefaults::standard();
    auto table = readExperiments(defaults);
    auto stored = table.find(Experiment::test);
    bool kept = stored != table.end() &&
                (stored->second == Status::active || stored->second == Status::control);
    // A missing or notDeterminate cohort is drawn; a stored active or control cohort is never
    // redrawn.
    if (!kept) table[Experiment::test] = insideSampleChecker.randomStatus();
    writeExperiments(defaults, table);
}

TimePoint experimentStartDate(TimePoint now) {
    if (BundleInfo::isSandboxReceipt()) return now - kSandboxLead;
    std::tm start{};
    start.tm_year = 2021 - 1900;
    start.tm_mon = 9 - 1;
    start.tm_mday = 16;
    // The fixed start is local midnight of that day; if mktime fails, the fallback gives a window
    // long closed.
    return localDate(start).value_or(kFallbackDate);
}

TimePoint experimentEndDate(TimePoint now) {
    TimePoint start = experimentStartDate(now);
    std::time_t wholeSeconds = std::chrono::system_clock::to_time_t(start);
    std::tm fields{};
    if (!localtime_r(&wholeSeconds, &fields)) return kFallbackDate;
    // mktime normalises an overflowing day: 16 + 14 = 30 stays in September, while day 20 + 14 =
    // 34 of a 30-day month becomes day 4 of the next.
    fields.tm_mday += kWindowDays;
    auto end = localDate(fields);
    if (!end) return kFallbackDate;
    return *end +
           (start - std::chrono::system_clock::from_time_t(wholeSeconds));  // keep the fraction
}

ExperimentManager& ExperimentManager::shared() {
    // Allocated once and never deleted, so it stays usable during static destruction.
    static auto* manager = new ExperimentManager();
    return *manager;
}

bool ExperimentManager::isActive(const ExperimentTable& table, TimePoint now) const {
    // The window is half-open: open at the start instant, closed at the end instant.
    if (now < experimentStartDate(now) || now >= experimentEndDate(now)) return false;
    auto found = table.find(Experiment::test);
    return found != table.end() && found->second == Status::active;
}

std::vector<std::string> ExperimentManager::activeExperiments(TimePoint now) const {
    auto table = readExperiments(platform::storage::UserDefaults::standard());
    if (isActive(table, now)) return {std::string(rawValue(Experiment::test))};
    return {};
}

void ExperimentManager::setActive(bool on) const {
    auto& defaults = platform::storage::UserDefaults::standard();
    auto table = readExperiments(defaults);
    // Overwrites any drawn cohort; setupExperiments keeps it afterwards because it is active or
    // control.
    table[Experiment::test] = on ? Status::active : Status::control;
    writeExperiments(defaults, table);
}

}  // namespace korvane::AB
