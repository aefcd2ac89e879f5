#pragma once
// The application and its lifecycle. The app gives an application delegate (launch, links,
// activities, pushes) and a scene delegate (the one window scene's transitions); a host
// drives them. With a scene, the active / inactive / background transitions go to the
// scene delegate, and "becoming active" is also posted on the default notification centre
// under Application::didBecomeActiveNotification; entering the background and returning to the
// foreground are posted there too, under the two scene notifications.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/call_recorder.h"

namespace platform::system {

enum class ApplicationState { active, inactive, background };

struct SceneConfiguration {
    std::string name;
    std::string sessionRole;
};

struct UserActivity {
    std::string activityType;
    std::string webpageURL;
};

enum class BackgroundFetchResult { newData, noData, failed };

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching() { return true; }
    virtual SceneConfiguration configurationForConnecting(const std::string& sessionRole) {
        return {"Default Configuration", sessionRole};
    }
    virtual void didDiscardSceneSessions() {}
    // Only without a scene; with one the scene delegate hears it.
    virtual void didBecomeActive() {}
    virtual bool openURL(const std::string& /*url*/,
                         const std::map<std::string, std::string>& /*options*/) {
        return false;
    }
    virtual bool continueUserActivity(const UserActivity& /*activity*/) { return false; }
    virtual void didReceiveRemoteNotification(
        const nlohmann::json& /*userInfo*/, std::function<void(BackgroundFetchResult)> completion) {
        if (completion) completion(BackgroundFetchResult::noData);
    }
};

class SceneDelegate {
  public:
    virtual ~SceneDelegate() = default;
    virtual void willConnect() {}
    virtual void didDisconnect() {}
    virtual void didBecomeActive() {}
    virtual void willResignActive() {}
    virtual void willEnterForeground() {}
    virtual void didEnterBackground() {}
    virtual void continueUserActivity(const UserActivity& /*activity*/) {}
    // The addresses of the opening contexts, in the set's order.
    virtual void openURLContexts(const std::vector<std::string>& /*urls*/) {}
};

class Application {
  public:
    static constexpr const char* didBecomeActiveNotification = "ApplicationDidBecomeActive";
    static constexpr const char* sceneDidEnterBackgroundNotification = "SceneDidEnterBackground";
    static constexpr const char* sceneWillEnterForegroundNotification = "SceneWillEnterForeground";
    // Posted on the main loop when the app is about to end (its window was closed): work that
    // must not outlive the process stops and cleans up before the post returns. Work whose
    // threads still wind down after that says so (leaveWorkToEndWithTheProcess).
    static constexpr const char* willTerminateNotification = "ApplicationWillTerminate";

    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const;
    ApplicationState applicationState() const;

    void setIdleTimerDisabled(bool disabled);
    bool isIdleTimerDisabled() const;
    void setApplicationIconBadgeNumber(int number);
    int applicationIconBadgeNumber() const;
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;

    // Said by work that was stopped but is not to be waited for: what it made is gone
    // already, but its threads may still run (a production cancelled as the window app ends,
    // whose lowered threads may still be finishing frames it throws away; a `korvane produce`
    // stopped by a signal). korvane::endProcess, which decides how the program ends, reads it
    // (app/core/shell/app_startup.h). Any thread; stays said.
    void leaveWorkToEndWithTheProcess();
    bool workLeftToEndWithTheProcess() const;

    CallRecorder& recorder() { return recorder_; }
    // Back to a process that has not launched (tests).
    void reset();

  private:
    friend class HeadlessHost;
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    void setState(ApplicationState state);

    mutable std::mutex mutex_;
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::inactive;
    bool idleTimerDisabled_ = false;
    int badge_ = 0;
    bool registeredForRemote_ = false;
    bool workLeftToEnd_ = false;  // not reset(): the process it is about goes on
    CallRecorder recorder_;
};

}  // namespace platform::system
