/*
 * Keeps recorded authorization answers per media type in one map behind one mutex; a type with no
 * recorded answer reads as authorized. requestAccess turns a recorded notDetermined into
 * authorized and answers synchronously.
 */
#include "platform/capture/authorization.h"

#include <map>
#include <mutex>

namespace platform::capture {

namespace {
std::mutex statusMutex;
std::map<MediaType, AuthorizationStatus>& recorded() {
    static std::map<MediaType, AuthorizationStatus> statuses;
    return statuses;
}
}  // namespace

AuthorizationStatus authorizationStatus(MediaType mediaType) {
    std::lock_guard lock(statusMutex);
    auto found = recorded().find(mediaType);
    return found == recorded().end() ? AuthorizationStatus::authorized : found->second;
}

void setAuthorizationStatus(MediaType mediaType, AuthorizationStatus status) {
    std::lock_guard lock(statusMutex);
    recorded()[mediaType] = status;
}

void resetAuthorizationStatus() {
    std::lock_guard lock(statusMutex);
    recorded().clear();
}

void requestAccess(MediaType mediaType, const std::function<void(bool granted)>& completion) {
    AuthorizationStatus status;
    {
        std::lock_guard lock(statusMutex);
        auto& statuses = recorded();
        auto found = statuses.find(mediaType);
        // Only notDetermined changes; a recorded denied or restricted status stays, and the
        // completion gets false.
        if (found != statuses.end() && found->second == AuthorizationStatus::notDetermined) {
            found->second = AuthorizationStatus::authorized;
        }
        status = found == statuses.end() ? AuthorizationStatus::authorized : found->second;
    }
    // The completion is called after the lock is released, on the caller's thread, so it may call
    // these functions again; an empty function is skipped.
    if (completion) completion(status == AuthorizationStatus::authorized);
}

}  // namespace platform::capture
