#pragma once
// The experiment cohort. Each installation is put once, at random, into the active or the
// control group of the one experiment, "test", and keeps that cohort in user defaults under
// "keyExperiments" ({"test": "active"}). While the experiment's window is open (16 September
// 2021, local midnight, for 14 days; on a sandbox installation always, from 1000 seconds
// before each question) the active experiments go with every analytics event.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage {
class UserDefaults;
}

namespace korvane::AB {

using TimePoint = std::chrono::system_clock::time_point;

enum class Experiment { test };
enum class ExperimentGroup { test };
enum class Status { active, control, notDeterminate };

std::string_view rawValue(Experiment experiment);
std::string_view rawValue(ExperimentGroup group);
std::string_view rawValue(Status status);
std::optional<Experiment> experimentFromRawValue(std::string_view text);
std::optional<Status> statusFromRawValue(std::string_view text);

using ExperimentTable = std::map<Experiment, Status>;

// The stored table: entries that name no experiment or no status are dropped on reading.
ExperimentTable readExperiments(const platform::storage::UserDefaults& defaults);
void writeExperiments(platform::storage::UserDefaults& defaults, const ExperimentTable& table);

struct InsideSampleChecker {
    double hundredPercentNumber = 100.0;

    // A uniform draw from 0 to hundredPercentNumber, judged by statusForDraw.
    Status randomStatus() const;
    // Below 50 everything is active; else a draw of at most 50 is active, larger control.
    Status statusForDraw(double draw) const;
};

class Setuper {
  public:
    InsideSampleChecker insideSampleChecker;

    // Keeps a stored active or control cohort of "test", else draws one; writes the table
    // back either way.
    void setupExperiments() const;
};

// The window, worked out again at each question.
TimePoint experimentStartDate(TimePoint now);
TimePoint experimentEndDate(TimePoint now);

class ExperimentManager {
  public:
    static ExperimentManager& shared();

    Setuper setuper;

    // ["test"] while the window is open and the stored cohort is active; else empty.
    std::vector<std::string> activeExperiments(
        TimePoint now = std::chrono::system_clock::now()) const;
    bool isActive(const ExperimentTable& table,
                  TimePoint now = std::chrono::system_clock::now()) const;
    // The developer switch: stores active (on) or control (off).
    void setActive(bool on) const;
};

}  // namespace korvane::AB
