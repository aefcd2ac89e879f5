#pragma once
// Camera access. Linux asks no question: access is authorised unless the device nodes are
// closed to this user or the system layer records a refusal with setAuthorizationStatus.

#include <functional>

#include "platform/capture/types.h"

namespace platform::capture {

enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

AuthorizationStatus authorizationStatus(MediaType mediaType);
// Records the user's answer (the permissions screen; tests).
void setAuthorizationStatus(MediaType mediaType, AuthorizationStatus status);
// Forgets recorded answers.
void resetAuthorizationStatus();
// Answers at once: a not-yet-determined status becomes authorised.
void requestAccess(MediaType mediaType, const std::function<void(bool granted)>& completion);

}  // namespace platform::capture
