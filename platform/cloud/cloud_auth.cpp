/*
 * Anonymous sign-in backed by the cloud state file. A uid stored under "auth.uid" is reused;
 * otherwise one is made and stored, then kept as this launch's user under the mutex. The
 * completion always runs later on the main loop, even though the work is done on the caller's
 * thread.
 */
#include "platform/cloud/cloud_auth.h"

#include "platform/cloud/cloud_state.h"
#include "platform/dispatch/main_loop.h"

namespace platform::cloud {

namespace {
constexpr const char* kAccountKey = "auth.uid";
// Length of a made uid: 28 letters and digits from randomIdentifier.
constexpr size_t kAccountIdLength = 28;
}  // namespace

CloudAuth& CloudAuth::shared() {
    static auto* auth = new CloudAuth();
    return *auth;
}

void CloudAuth::signInAnonymously(std::function<void(Result<CloudUser>)> completion) {
    recorder_.record("auth.signInAnonymously");
    auto& state = cloudState();
    auto uid = state.text(kAccountKey);
    Result<CloudUser> result = CloudUser{};
    if (!uid) {
        uid = randomIdentifier(kAccountIdLength);
        // If storing fails, the result becomes that error and user_ is left as it was, so a uid
        // that was not saved is never handed out.
        if (auto stored = state.set(kAccountKey, *uid); !stored) result = fail(stored.error());
    }
    if (result.ok()) {
        result = CloudUser{*uid, true};
        std::lock_guard lock(mutex_);
        user_ = result.value();
    }
    dispatch::main().async([completion = std::move(completion), result]() mutable {
        if (completion) completion(std::move(result));
    });
}

std::optional<CloudUser> CloudAuth::currentUser() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void CloudAuth::signOut() {
    std::lock_guard lock(mutex_);
    user_.reset();
}

// Clears only this launch's user and the record; the stored uid stays in the state file, so the
// next sign-in finds it again.
void CloudAuth::reset() {
    signOut();
    recorder_.clear();
}

}  // namespace platform::cloud
