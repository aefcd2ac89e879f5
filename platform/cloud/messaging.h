#pragma once
// Push messaging: a registration token per installation (kept across launches) and topic
// subscriptions. Nothing is sent anywhere: the stand-in records what it was asked.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/base/call_recorder.h"
#include "platform/base/error.h"

namespace platform::cloud {

class MessagingDelegate {
  public:
    virtual ~MessagingDelegate() = default;
    // A new registration token (none when the service has none).
    virtual void messagingDidReceiveRegistrationToken(const std::optional<std::string>& token) = 0;
};

class Messaging {
  public:
    static Messaging& shared();

    // Held weakly. The delegate hears the installation's token on the main loop, later.
    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);
    std::optional<std::string> fcmToken() const;
    // The completion runs on the main loop with no error once the topic is recorded.
    void subscribe(const std::string& topic, std::function<void(std::optional<Error>)> completion);
    std::set<std::string> topics() const;

    CallRecorder& recorder() { return recorder_; }
    void reset();

  private:
    std::string tokenLocked();

    mutable std::mutex mutex_;
    std::weak_ptr<MessagingDelegate> delegate_;
    std::set<std::string> topics_;
    CallRecorder recorder_;
};

}  // namespace platform::cloud
