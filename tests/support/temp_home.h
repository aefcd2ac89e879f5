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

// Pumps the main loop until `done` or the time-out (default 5 s); true when done.
bool pumpMainUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace korvane::test
