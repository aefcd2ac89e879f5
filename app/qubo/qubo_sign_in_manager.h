#pragma once
// QuboSignInManager: signs the device's account in to the partner service. It registers the
// account once per device (the flag "quboAlreadyRegistered"; an "already exists" answer
// counts as registered), then logs in and stores the tokens in the credentials file. A
// failed login clears the flag and runs the whole sign-in once more.
//
// The owner keeps the manager until the completion has run: request callbacks hold it
// weakly, so a released manager delivers nothing. Results, and so every later step, run on
// the main loop.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/cancellable_request.h"
#include "platform/net/http_error.h"
#include "platform/net/provider.h"

namespace korvane {

class QuboSignInManager final : public platform::net::CancellableRequest,
                                public std::enable_shared_from_this<QuboSignInManager> {
  public:
    using Completion = std::function<void(platform::Result<void, platform::net::HttpError>)>;

    static constexpr const char* alreadyRegisteredKey = "quboAlreadyRegistered";
    static constexpr const char* userAlreadyExistsDetail = "REGISTER_USER_ALREADY_EXISTS";

    static std::shared_ptr<QuboSignInManager> make(
        std::shared_ptr<platform::net::Provider> provider, std::string username,
        std::string password, int maxTryCount = 1);

    // Registers if needed, then logs in. The completion runs at most once, on the main loop.
    void start(Completion completion);
    void login(Completion completion);
    void cancel() override;
    bool isCancelled() const override { return isCancelled_; }

    int tryCount() const;

  private:
    QuboSignInManager(std::shared_ptr<platform::net::Provider> provider, std::string username,
                      std::string password, int maxTryCount);
    void handleRegister(platform::net::HttpResult result, Completion completion);
    void handleLogin(platform::net::HttpResult result, Completion completion);

    std::atomic<bool> isCancelled_{false};
    const std::shared_ptr<platform::net::Provider> quboProvider_;
    const std::string username_;
    const std::string password_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::net::CancellableRequest> loginTask_;
    std::shared_ptr<platform::net::CancellableRequest> registerTask_;
    int tryCount_ = 0;
    const int maxTryCount_;
};

}  // namespace korvane
