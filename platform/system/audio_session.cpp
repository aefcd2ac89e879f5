/*
 * Keeps the audio category and option bits the app asks for under one mutex, so a reader on any
 * thread sees a category and options from the same call.
 */
#include "platform/system/audio_session.h"

#include <string>

namespace platform::system {

AudioSession& AudioSession::shared() {
    static auto* session = new AudioSession();
    return *session;
}

Status AudioSession::setCategory(AudioCategory category, unsigned options) {
    {
        std::lock_guard lock(mutex_);
        category_ = category;
        options_ = options;
    }
    // Recorded after the lock is released. For playback with mixWithOthers|duckOthers the text is
    // "2/3".
    recorder_.record("audioSession.setCategory",
                     std::to_string(static_cast<int>(category)) + "/" + std::to_string(options));
    return {};
}

AudioCategory AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

unsigned AudioSession::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

}  // namespace platform::system
