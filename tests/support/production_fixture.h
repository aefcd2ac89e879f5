#pragma once
// A short production's inputs: the scene fixture's avatar (loaded, as the production's own
// copy) and its two-second dance (61 key frames), a sound file of the given length, and
// helpers to run an operation on a queue while the main loop turns.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/core/operations/async_operation.h"
#include "app/dance/prepared_scene.h"
#include "tests/support/scene_fixtures.h"

namespace korvane::test {

class ProductionFixture {
  public:
    // Writes the files below `folder`; `withReference` false makes a dance that reaches no
    // bone of the avatar.
    explicit ProductionFixture(const std::filesystem::path& folder, double soundSeconds = 3.0,
                               bool withReference = true);

    // The dance with its files, no staging parameters and no background picture.
    ParsedDanceModel dance() const;
    // The dance with a loaded copy of the avatar.
    PreparedScene preparedScene() const;

    SceneFixtureFiles files;
    std::filesystem::path sound;
    std::shared_ptr<VirtualObject> avatar;  // loaded
};

// Starts the operation on a queue of its own, pumps the main loop until it has finished
// (60 s at most) and returns how it ended; none when it did not end.
std::optional<AsyncOperation::FinishedType> runToEnd(
    const std::shared_ptr<AsyncOperation>& operation);

// Progress values reported from any thread, in order.
class ProgressLog {
  public:
    void add(double value);
    std::vector<double> values() const;
    size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

}  // namespace korvane::test
