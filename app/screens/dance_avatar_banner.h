#pragma once
// What the catalogue's banner about the newest avatar says: in processing, ready, or (when
// its creation failed) failed: a failed avatar is never announced as ready. The keys are
// localized texts; the icon a named image.

namespace korvane {

struct DanceAvatarBannerLook {
    const char* titleKey;
    const char* messageKey;
    const char* icon;
};

inline DanceAvatarBannerLook danceAvatarBannerLook(bool isReady, bool isFailed) {
    if (isFailed) return {"danceAvatarFailedTitle", "danceAvatarFailedMessage", "picFailedAvatar"};
    if (isReady) return {"danceAvatarReadyTitle", "danceAvatarReadyMessage", "picReadyIcon"};
    return {"danceAvatarInProcessingTitle", "danceAvatarInProcessingMessage", "picProcessingIcon"};
}

}  // namespace korvane
