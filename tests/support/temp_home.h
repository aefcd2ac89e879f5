#pragma once
// TempHome: points KORVANE_HOME at a fresh temporary folder for one test and removes it
// afterwards, so every test gets its own Documents, Caches, config and store. The app folders
// and user defaults follow each move; caches of layers above (the app's object store
// container) follow through addReset, which the app tests' entry registers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace korvane::test {

class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Runs `reset` after every move of KORVANE_HOME (into a TempHome and back out of it).
    // Registered before the tests run, from the program's entry; not for use inside a test.
    static void addReset(std::function<void()> reset);

  private:
    std::filesystem::path root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Pumps the main loop until `done` or the time-out (default 5 s); true when done. For work
// that takes next to no time; work whose length load stretches waits with the form below.
bool pumpMainUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the main loop's tasks queued before the call (and timers due by then), in order, and
// returns: not what arrives after, unlike MainLoop::drain(), which a thread that goes on
// posting (a SceneView's render thread handing over frames no slower than the main loop takes
// them, as under a sanitizer) can keep from ever returning. Main thread.
void runQueuedMainTasks();

// Pumps the main loop until `done`, for as long as the work advances: gives up (false) only
// when `progress` (bytes sent, pictures shown, a production's rate: any measure that grows as
// the work goes) has stayed the same for `stall`. A busy machine makes the work slower, not
// still, so no overall time limit a loaded machine can reach stands in the way.
//
//   ASSERT_TRUE(pumpMainWhileAdvancing([&] { return outcome.has_value(); },
//                                      [&] { return double(server.bytesSent()); }));
bool pumpMainWhileAdvancing(const std::function<bool()>& done,
                            const std::function<double()>& progress,
                            std::chrono::milliseconds stall = std::chrono::seconds(30));

}  // namespace korvane::test
