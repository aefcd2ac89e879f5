/*
 * Drives Application's shared state and the delegates through launch, activation, background and
 * foreground in the order a one-scene app expects, without a window. Each transition checks the
 * current state first, so repeated calls do nothing. When a scene delegate exists it hears
 * lifecycle and outside events; otherwise the application delegate does. Remote notifications
 * always go to the application delegate.
 */
#include "platform/system/headless_host.h"

#include "platform/dispatch/notification_center.h"

namespace platform::system {

HeadlessHost::HeadlessHost(std::shared_ptr<ApplicationDelegate> delegate,
                           SceneDelegateFactory makeSceneDelegate)
    : delegate_(std::move(delegate)), makeSceneDelegate_(std::move(makeSceneDelegate)) {}

bool HeadlessHost::launch() {
    auto& application = Application::shared();
    application.setDelegate(delegate_);
    // The app is inactive before didFinishLaunching. On a false answer it stays inactive and no
    // scene is made.
    application.setState(ApplicationState::inactive);
    if (!delegate_->didFinishLaunching()) return false;
    if (makeSceneDelegate_) {
        // The configuration is kept even when the factory returns no scene delegate.
        configuration_ = delegate_->configurationForConnecting("windowApplication");
        scene_ = makeSceneDelegate_(configuration_);
        if (scene_) {
            scene_->willConnect();
            scene_->willEnterForeground();
        }
    }
    becomeActive();
    return true;
}

void HeadlessHost::becomeActive() {
    auto& application = Application::shared();
    // A second call while already active posts no second notification.
    if (application.applicationState() == ApplicationState::active) return;
    application.setState(ApplicationState::active);
    if (scene_) {
        scene_->didBecomeActive();
    } else {
        delegate_->didBecomeActive();
    }
    dispatch::NotificationCenter::defaultCenter().post(Application::didBecomeActiveNotification);
}

void HeadlessHost::resignActive() {
    auto& application = Application::shared();
    if (application.applicationState() != ApplicationState::active) return;
    application.setState(ApplicationState::inactive);
    if (scene_) scene_->willResignActive();
}

void HeadlessHost::enterBackground() {
    // Resigning first makes an active app go active, then inactive, then background, so the scene
    // hears willResignActive before didEnterBackground.
    resignActive();
    auto& application = Application::shared();
    if (application.applicationState() == ApplicationState::background) return;
    application.setState(ApplicationState::background);
    if (scene_) scene_->didEnterBackground();
    dispatch::NotificationCenter::defaultCenter().post(
        Application::sceneDidEnterBackgroundNotification);
}

void HeadlessHost::enterForeground() {
    auto& application = Application::shared();
    if (application.applicationState() != ApplicationState::background) return;
    // Only a backgrounded app moves, and only back to inactive; becomeActive must follow for it to
    // be active again.
    application.setState(ApplicationState::inactive);
    if (scene_) scene_->willEnterForeground();
    dispatch::NotificationCenter::defaultCenter().post(
        Application::sceneWillEnterForegroundNotification);
}

void HeadlessHost::disconnectScene() {
    if (!scene_) return;
    scene_->didDisconnect();
    // After this, activation and outside events go to the application delegate.
    scene_.reset();
}

void HeadlessHost::openURLs(const std::vector<std::string>& urls) {
    if (scene_) {
        scene_->openURLContexts(urls);
        return;
    }
    // Without a scene, each address goes to the delegate separately with an empty second argument.
    for (const auto& url : urls) delegate_->openURL(url, {});
}

void HeadlessHost::continueUserActivity(const UserActivity& activity) {
    if (scene_) {
        scene_->continueUserActivity(activity);
    } else {
        delegate_->continueUserActivity(activity);
    }
}

void HeadlessHost::receiveRemoteNotification(const nlohmann::json& userInfo) {
    delegate_->didReceiveRemoteNotification(userInfo, nullptr);
}

}  // namespace platform::system
