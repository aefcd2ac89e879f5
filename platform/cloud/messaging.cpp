/*
 * Keeps a per-installation token in cloud state and keeps topics both in memory and in a stored
 * table, recording each call. Delegate and completion callbacks are posted to the main loop.
 */
#include "platform/cloud/messaging.h"

#include "platform/cloud/cloud_state.h"
#include "platform/dispatch/main_loop.h"

namespace platform::cloud {

namespace {
constexpr const char* kTokenKey = "messaging.token";
constexpr const char* kTopicsKey = "messaging.topics";
}  // namespace

Messaging& Messaging::shared() {
    // Allocated once and never deleted.
    static auto* messaging = new Messaging();
    return *messaging;
}

std::string Messaging::tokenLocked() {
    auto& state = cloudState();
    if (auto token = state.text(kTokenKey)) return *token;
    // Made on first use from randomIdentifier(22) and randomIdentifier(64) joined by a colon;
    // later calls return the stored token.
    std::string token = randomIdentifier(22) + ":" + randomIdentifier(64);
    (void)state.set(kTokenKey, token);  // a token that cannot be kept is made again next launch
    return token;
}

void Messaging::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    std::optional<std::string> token;
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
        // The token is read or made under the lock, so two setDelegate calls cannot make two
        // different tokens.
        token = tokenLocked();
    }
    recorder_.record("messaging.setDelegate");
    // Captures the weak delegate, so a delegate released before the main loop runs hears nothing.
    dispatch::main().async([delegate, token] {
        if (auto alive = delegate.lock()) alive->messagingDidReceiveRegistrationToken(token);
    });
}

std::optional<std::string> Messaging::fcmToken() const {
    return cloudState().text(kTokenKey);
}

void Messaging::subscribe(const std::string& topic,
                          std::function<void(std::optional<Error>)> completion) {
    {
        std::lock_guard lock(mutex_);
        topics_.insert(topic);
        auto& state = cloudState();
        // Adds to the stored table rather than replacing it, so topics from earlier launches stay.
        auto stored = state.table(kTopicsKey).value_or(storage::UserDefaults::Table{});
        stored[topic] = "subscribed";
        (void)state.set(kTopicsKey, stored);
    }
    recorder_.record("messaging.subscribe", topic);
    dispatch::main().async([completion = std::move(completion)] {
        if (completion) completion(std::nullopt);
    });
}

std::set<std::string> Messaging::topics() const {
    std::lock_guard lock(mutex_);
    return topics_;
}

void Messaging::reset() {
    {
        std::lock_guard lock(mutex_);
        // Only memory and the recorder are cleared; the stored token and topic table remain.
        delegate_.reset();
        topics_.clear();
    }
    recorder_.clear();
}

}  // namespace platform::cloud
