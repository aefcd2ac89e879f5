#pragma once
// Starting the app without a window: the app delegate and the scene delegate on a headless
// host. The program and tests use it until a window host exists.

#include <chrono>
#include <memory>

#include "app/core/app_delegate.h"
#include "platform/system/headless_host.h"

namespace korvane {

class HeadlessApp {
  public:
    // Launches: the launch sequence runs, the scene connects and becomes active.
    static HeadlessApp start();

    // Runs the main loop until the answers start-up asked for are in (or the time-out).
    void settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The scene goes to the background (app_close, the store is saved), then settles.
    void close();

    const std::shared_ptr<AppDelegate>& appDelegate() const { return appDelegate_; }
    platform::system::HeadlessHost& host() { return *host_; }

  private:
    HeadlessApp() = default;
    std::shared_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<platform::system::HeadlessHost> host_;
};

}  // namespace korvane
