#pragma once
// The one window scene's delegate, and SceneUniversal, which runs each time the app becomes
// active: it refreshes the notification status, clears the badge and sets up, activates and
// fetches the remote configuration.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/application.h"

namespace korvane {

class SceneDelegate : public platform::system::SceneDelegate {
  public:
    // What makes the scene's first screen when it connects. The launch screen sets it; until
    // then a scene connects with no screen.
    using RootScreenFactory = std::function<void()>;
    static void setRootScreenFactory(RootScreenFactory factory);

    void willConnect() override;
    void didDisconnect() override {}
    void didBecomeActive() override;
    void willResignActive() override;
    void willEnterForeground() override;
    // Logs the close, reports app_close and saves the object store.
    void didEnterBackground() override;
    void continueUserActivity(const platform::system::UserActivity& activity) override;
    // Forwards the first address only.
    void openURLContexts(const std::vector<std::string>& urls) override;
};

class SceneUniversal {
  public:
    static SceneUniversal& shared();

    void didBecomeActive();
    void setUpRemoteConfig();

    // Answers asked for on activation (notification settings, remote configuration) that
    // are not in yet; start-up waits for them before it ends.
    int pendingReplies() const { return pendingReplies_.load(); }

  private:
    std::atomic<int> pendingReplies_{0};
};

}  // namespace korvane
