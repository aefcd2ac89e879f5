#pragma once
// Small stand-ins for the dance road's tests: dances with producers that answer at once, a
// recorder of analytics events, parsed dances, the shipped dances' files and staging, and
// window time on a headless surface.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/pe_analytics.h"
#include "app/dance/dance_model.h"
#include "app/dance/parsed_dance_model.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/media/player.h"
#include "tests/support/temp_home.h"

namespace korvane::test {

// `seconds` of window time at 30 frames a second, the main loop drained after each frame, then
// a tick for what the last tasks started. Main loop only.
inline void runWindow(platform::ui::HeadlessSurface& surface, double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 30) {
        surface.advance(1.0 / 30);
        platform::dispatch::main().drain();
    }
    surface.tick();
}

// Turns the main loop until `done`: a frame of window time for every 10 ms of wall time, so
// work on other threads (a real production) gets time to run. Main loop only.
inline bool runWindowUntil(platform::ui::HeadlessSurface& surface,
                           const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto last = std::chrono::steady_clock::now();
    return pumpMainUntil(
        [&] {
            if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(10)) {
                last = std::chrono::steady_clock::now();
                surface.advance(1.0 / 30);
            }
            return done();
        },
        timeout);
}

// Turns the main loop as runWindowUntil does, for as long as the work advances: gives up only
// when `progress` (a production's rate, the pictures a player showed) has stayed the same for
// `stall`. For work on other threads whose length load stretches. Main loop only.
inline bool runWindowWhileAdvancing(platform::ui::HeadlessSurface& surface,
                                    const std::function<bool()>& done,
                                    const std::function<double()>& progress,
                                    std::chrono::milliseconds stall = std::chrono::seconds(30)) {
    auto last = std::chrono::steady_clock::now();
    return pumpMainWhileAdvancing(
        [&] {
            if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(10)) {
                last = std::chrono::steady_clock::now();
                surface.advance(1.0 / 30);
            }
            return done();
        },
        progress, stall);
}

// How far a player has come: its item read (or failed) and the pictures it showed. Grows while
// it opens and plays its movie.
inline double playerProgress(const std::shared_ptr<platform::ui::Player>& player) {
    if (!player) return 0;
    const auto& item = player->currentItem();
    const bool read = item && item->status() != platform::ui::PlayerItem::Status::unknown;
    return double(player->frameCount()) * 2 + (read ? 1 : 0);
}

// Answers every start with the same result, synchronously, and counts starts and cancels. One
// operation may serve several assets of a dance, started on the main loop and on the
// production's operation threads at once, so the counts are atomic.
class FixedURLOperation final : public URLOperationProtocol {
  public:
    explicit FixedURLOperation(platform::Result<std::filesystem::path> result)
        : result_(std::move(result)) {}
    void start(Completion completion) override {
        ++starts;
        if (completion) completion(result_);
    }
    void cancel() override { ++cancels; }
    std::atomic<int> starts = 0;
    std::atomic<int> cancels = 0;

  private:
    platform::Result<std::filesystem::path> result_;
};

class FailingImageOperation final : public ImageOperationProtocol {
  public:
    void start(Completion completion) override {
        if (completion) completion(platform::fail("no picture here"));
    }
};

inline DanceModel makeDance(const std::string& name, PeAnalytics::Properties properties = {},
                            std::optional<std::filesystem::path> preview = std::nullopt) {
    DanceModel dance;
    dance.identifier = Uuid::random();
    dance.name = name;
    dance.titleLabel = name;
    dance.analyticProperties = std::move(properties);
    dance.releaseDate = distantPast();
    if (preview) {
        dance.previewOperation = std::make_shared<FixedURLOperation>(*preview);
    } else {
        dance.previewOperation = std::make_shared<FixedURLOperation>(platform::fail("no preview"));
    }
    return dance;
}

// A dance whose every asset fails: preparing it fails.
inline DanceModel makeUnpreparableDance(const std::string& name) {
    DanceModel dance = makeDance(name);
    auto failing = std::make_shared<FixedURLOperation>(platform::fail("the server is away"));
    dance.soundOperation = failing;
    dance.animationOperation = failing;
    dance.previewOperation = failing;
    dance.backgroundOperation = std::make_shared<FailingImageOperation>();
    return dance;
}

inline ParsedDanceModel parsedDance(const std::string& id) {
    ParsedDanceModel parsed;
    parsed.id = id;
    parsed.animationURL = "/nowhere/" + id + ".fbx";
    parsed.soundUrl = "/nowhere/" + id + "-sound.mp4";
    return parsed;
}

// A file of a shipped dance: ("preview", "korvane_groove", ".mp4") → its catalogue clip.
inline std::filesystem::path shippedDanceFile(const std::string& kind, const std::string& name,
                                              const std::string& extension) {
    return platform::storage::AppFolders::current().resources / "storage/animations/_v1_0_0" /
           kind / (name + extension);
}

// How the shipped dances are staged (their catalogue documents agree).
inline SceneParameters shippedStaging() {
    SceneParameters staging;
    staging.ambientLightIntensity = 400;
    staging.cameraPosition = {0, 0.45f, 3.08f};
    staging.cameraEulerAnglesDegrees = {14.25f, 0, 0};
    staging.lightPosition = {-0.6f, 4.5f, 2.5f};
    staging.lightShadowRadius = 16;
    staging.lightIntensity = 900;
    staging.lightShadowAlpha = 0.5;
    return staging;
}

struct LoggedEvent {
    PeAnalytics::Event event;
    PeAnalytics::Properties properties;
};

class EventLog {
  public:
    std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)> sink() {
        return [this](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
            events.push_back({event, properties});
        };
    }
    std::vector<LoggedEvent> of(PeAnalytics::Event event) const {
        std::vector<LoggedEvent> found;
        for (const auto& logged : events)
            if (logged.event == event) found.push_back(logged);
        return found;
    }
    std::vector<LoggedEvent> events;
};

}  // namespace korvane::test
