/*
 * Holds process-wide application state behind one mutex: delegate, lifecycle state, idle timer,
 * badge, remote registration and the work-left flag. Setters with a visible effect also record a
 * call so tests can check them. Each records after releasing the lock, so the recorder is never
 * called while mutex_ is held.
 */
#include "platform/system/application.h"

namespace platform::system {

Application& Application::shared() {
    // Allocated once and never deleted, so the reference stays valid until the process exits.
    static auto* application = new Application();
    return *application;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    std::lock_guard lock(mutex_);
    // A copy of the shared pointer is returned, so the caller keeps the delegate alive even if
    // setDelegate replaces it meanwhile.
    return delegate_;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

ApplicationState Application::applicationState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::setState(ApplicationState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

void Application::setIdleTimerDisabled(bool disabled) {
    {
        std::lock_guard lock(mutex_);
        idleTimerDisabled_ = disabled;
    }
    recorder_.record("application.setIdleTimerDisabled", disabled ? "true" : "false");
}

bool Application::isIdleTimerDisabled() const {
    std::lock_guard lock(mutex_);
    return idleTimerDisabled_;
}

void Application::setApplicationIconBadgeNumber(int number) {
    {
        std::lock_guard lock(mutex_);
        badge_ = number;
    }
    recorder_.record("application.setApplicationIconBadgeNumber", std::to_string(number));
}

int Application::applicationIconBadgeNumber() const {
    std::lock_guard lock(mutex_);
    return badge_;
}

void Application::leaveWorkToEndWithTheProcess() {
    std::lock_guard lock(mutex_);
    workLeftToEnd_ = true;
}

bool Application::workLeftToEndWithTheProcess() const {
    std::lock_guard lock(mutex_);
    return workLeftToEnd_;
}

void Application::registerForRemoteNotifications() {
    {
        std::lock_guard lock(mutex_);
        registeredForRemote_ = true;
    }
    recorder_.record("application.registerForRemoteNotifications");
}

bool Application::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registeredForRemote_;
}

void Application::reset() {
    {
        std::lock_guard lock(mutex_);
        // Dropping the delegate releases only this object's share; callers holding a copy from
        // delegate() keep theirs.
        delegate_.reset();
        // Back to the initial state, as before any host drove a transition.
        state_ = ApplicationState::inactive;
        idleTimerDisabled_ = false;
        badge_ = 0;
        registeredForRemote_ = false;
    }
    recorder_.clear();
}

}  // namespace platform::system
