#pragma once
// HeadlessHost: runs the application's lifecycle without a window, for tests and for the
// program until a window host exists. Call it on the main loop. launch() goes the way a
// phone starts an app with one scene: didFinishLaunching, the scene's configuration, the
// scene connects, enters the foreground and becomes active.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/application.h"

namespace platform::system {

class HeadlessHost {
  public:
    using SceneDelegateFactory =
        std::function<std::shared_ptr<SceneDelegate>(const SceneConfiguration&)>;

    // Without a factory the app runs without a scene: the application delegate hears
    // becoming active itself.
    HeadlessHost(std::shared_ptr<ApplicationDelegate> delegate,
                 SceneDelegateFactory makeSceneDelegate = {});

    // False when the delegate's launch answers false (nothing else happens then).
    bool launch();
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void disconnectScene();

    // Outside events the system would hand to the app.
    void openURLs(const std::vector<std::string>& urls);
    void continueUserActivity(const UserActivity& activity);
    void receiveRemoteNotification(const nlohmann::json& userInfo);

    std::shared_ptr<SceneDelegate> sceneDelegate() const { return scene_; }
    const SceneConfiguration& sceneConfiguration() const { return configuration_; }

  private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    SceneDelegateFactory makeSceneDelegate_;
    std::shared_ptr<SceneDelegate> scene_;
    SceneConfiguration configuration_;
};

}  // namespace platform::system
