/*
 * Each TempHome creates a randomly named temporary folder and points KORVANE_HOME at it.
 * followHome then makes AppFolders, UserDefaults and every registered reset pick up the new home.
 * The destructor restores the variable, runs followHome again, and deletes the folder. The
 * main-loop helpers use the loop's runUntil: one drains up to a marker task, and another keeps
 * waiting while progress keeps changing.
 */
#include "tests/support/temp_home.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/user_defaults.h"

namespace korvane::test {

namespace {

// The list is a function-local static, built on first use, so addReset works from any translation
// unit's initialisation. Entries are never removed.
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> registered;
    return registered;
}

void followHome() {
    platform::storage::AppFolders::reset();
    platform::storage::UserDefaults::resetStandard();
    // Registered resets run in the order they were added, after the two storage singletons.
    for (const auto& reset : resets()) reset();
}

}  // namespace

void TempHome::addReset(std::function<void()> reset) {
    resets().push_back(std::move(reset));
}

TempHome::TempHome() {
    // A 64-bit random suffix keeps the folders of concurrent or repeated tests apart.
    std::mt19937_64 random{std::random_device{}()};
    root_ = std::filesystem::temp_directory_path() / ("korvane-test-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
    if (const char* previous = std::getenv("KORVANE_HOME")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    ::setenv("KORVANE_HOME", root_.c_str(), 1);
    followHome();
}

TempHome::~TempHome() {
    if (hadPrevious_) {
        ::setenv("KORVANE_HOME", previous_.c_str(), 1);
    } else {
        ::unsetenv("KORVANE_HOME");
    }
    // followHome runs after the variable is restored, so the singletons return to the previous
    // home before this folder goes away.
    followHome();
    // The error_code overload makes a failed removal get ignored instead of throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

bool pumpMainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return platform::dispatch::main().runUntil(done, timeout);
}

void runQueuedMainTasks() {
    auto& loop = platform::dispatch::main();
    auto reached = std::make_shared<bool>(false);
    loop.async([reached] { *reached = true; });
    // The loop runs its tasks in order: the mark runs right after the tasks queued before it,
    // however long they take (runUntil's limit only makes it look again).
    while (!loop.runUntil([&] { return *reached; }, std::chrono::seconds(60))) {
    }
}

bool pumpMainWhileAdvancing(const std::function<bool()>& done,
                            const std::function<double()>& progress,
                            std::chrono::milliseconds stall) {
    // The first progress reading is the baseline that the first change is measured against.
    double seen = progress();
    for (;;) {
        bool advanced = false;
        platform::dispatch::main().runUntil(
            [&] {
                if (done()) return true;
                const double now = progress();
                // Any change ends runUntil, which restarts the stall window. Example: with stall 5
                // s and progress moving every 2 s, the loop keeps going. If nothing moves for 5 s,
                // advanced stays false and the function returns false.
                advanced = now != seen;
                seen = now;
                return advanced;
            },
            stall);
        // done is checked again because runUntil may have stopped because done held, not because
        // progress changed.
        if (done()) return true;
        if (!advanced) return false;  // nothing moved for `stall`
    }
}

}  // namespace korvane::test
