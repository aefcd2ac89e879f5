/*
 * Runs the sign-in as a chain of callbacks. start sends the registration request, or goes straight
 * to login when the stored flag is set. handleRegister moves on to login. handleLogin either
 * stores the tokens or, on a failed login, counts a try and restarts from start. Each request's
 * callback holds the manager weakly, and each pending request is kept under mutex_ so that cancel
 * can reach it.
 */
#include "app/qubo/qubo_sign_in_manager.h"

#include "app/core/logger.h"
#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_credentials.h"
#include "app/qubo/qubo_user.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

namespace net = platform::net;
using platform::storage::UserDefaults;

namespace {

// A failure to save is only logged and the sign-in goes on. The flag then keeps its old value, so
// a later start may register again.
void setRegistered(bool registered) {
    if (auto saved =
            UserDefaults::standard().set(QuboSignInManager::alreadyRegisteredKey, registered);
        !saved) {
        KLOG_ERROR("Could not save the partner registration flag: " + saved.error().describe());
    }
}

// A failure without a response, such as a transport error, never counts as already registered. A
// body that does not read as ErrorDetail prints its reading error and counts as no match.
bool isUserAlreadyExists(const net::HttpResult& result) {
    if (result.ok() || !result.error().response) return false;
    auto detail = decodeJSON<ErrorDetail>(result.error().response->body);
    return detail && detail->detail == QuboSignInManager::userAlreadyExistsDetail;
}

}  // namespace

// The constructor is private so that every manager lives in a shared_ptr, which weak_from_this in
// start and login needs.
std::shared_ptr<QuboSignInManager> QuboSignInManager::make(std::shared_ptr<net::Provider> provider,
                                                           std::string username,
                                                           std::string password, int maxTryCount) {
    return std::shared_ptr<QuboSignInManager>(new QuboSignInManager(
        std::move(provider), std::move(username), std::move(password), maxTryCount));
}

QuboSignInManager::QuboSignInManager(std::shared_ptr<net::Provider> provider, std::string username,
                                     std::string password, int maxTryCount)
    : quboProvider_(std::move(provider)),
      username_(std::move(username)),
      password_(std::move(password)),
      maxTryCount_(maxTryCount) {}

int QuboSignInManager::tryCount() const {
    std::lock_guard lock(mutex_);
    return tryCount_;
}

void QuboSignInManager::start(Completion completion) {
    if (isCancelled_) return;
    if (UserDefaults::standard().boolValue(alreadyRegisteredKey)) {
        login(std::move(completion));
        return;
    }
    auto target = std::make_shared<QuboAPI>(
        QuboAPI::registerUser({username_, QuboUser::email(username_), password_}));
    std::weak_ptr<QuboSignInManager> weak = weak_from_this();
    auto task = quboProvider_->request(target, [weak, completion](net::HttpResult result) mutable {
        if (auto self = weak.lock()) self->handleRegister(std::move(result), std::move(completion));
    });
    std::lock_guard lock(mutex_);
    registerTask_ = std::move(task);
}

void QuboSignInManager::handleRegister(net::HttpResult result, Completion completion) {
    // An "already exists" answer is handled like success: the flag is set and login follows with
    // the same completion.
    if (result.ok() || isUserAlreadyExists(result)) {
        setRegistered(true);
        login(std::move(completion));
        return;
    }
    if (completion) completion(platform::fail(result.error()));
}

void QuboSignInManager::login(Completion completion) {
    if (isCancelled_) return;
    auto target =
        std::make_shared<QuboAPI>(QuboAPI::login({QuboUser::email(username_), password_}));
    std::weak_ptr<QuboSignInManager> weak = weak_from_this();
    auto task = quboProvider_->request(target, [weak, completion](net::HttpResult result) mutable {
        if (auto self = weak.lock()) self->handleLogin(std::move(result), std::move(completion));
    });
    std::lock_guard lock(mutex_);
    loginTask_ = std::move(task);
}

void QuboSignInManager::handleLogin(net::HttpResult result, Completion completion) {
    if (!result.ok()) {
        setRegistered(false);
        bool retry = false;
        {
            std::lock_guard lock(mutex_);
            // tryCount_ counts retries taken. With the default maxTryCount of 1, the first failure
            // raises it to 1 and reruns start, which registers again because the flag was just
            // cleared. A second failure finds 1 < 1 false and hands the error to the completion.
            if (tryCount_ < maxTryCount_) {
                ++tryCount_;
                retry = true;
            }
        }
        // start runs after the lock's scope has ended, because it takes mutex_ again and
        // std::mutex is not recursive.
        if (retry) {
            start(std::move(completion));
        } else if (completion) {
            completion(platform::fail(result.error()));
        }
        return;
    }
    auto tokens = decodeJSON<JWTResponse>(result->body);
    // The completion gets a fixed message rather than the reading error, which decodeJSON has
    // already printed.
    if (!tokens) {
        if (completion)
            completion(
                platform::fail(net::HttpError::requestMapping("Could not parse JWTResponse")));
        return;
    }
    if (auto stored = QuboCredentials::shared().store(tokens->accessToken, tokens->refreshToken);
        !stored) {
        // Without the stored token every later request would be refused: say so now.
        KLOG_ERROR("Could not store the partner tokens: " + stored.error().describe());
        if (completion)
            completion(platform::fail(
                net::HttpError::requestMapping("Could not store the partner tokens")));
        return;
    }
    if (completion) completion({});
}

void QuboSignInManager::cancel() {
    isCancelled_ = true;
    // The tasks are copied under the lock and cancelled after it is released, so mutex_ is not
    // held while the client's cancel runs.
    std::shared_ptr<net::CancellableRequest> login, registering;
    {
        std::lock_guard lock(mutex_);
        login = loginTask_;
        registering = registerTask_;
    }
    if (login) login->cancel();
    if (registering) registering->cancel();
}

}  // namespace korvane
