/*
 * Holds the installed sound player behind a mutex; an empty player makes playing silent.
 */
#include "platform/capture/system_sound.h"

#include <mutex>

namespace platform::capture {

namespace {
std::mutex playerMutex;
SystemSoundPlayer& installedPlayer() {
    static SystemSoundPlayer player;
    return player;
}
}  // namespace

void setSystemSoundPlayer(SystemSoundPlayer player) {
    std::lock_guard lock(playerMutex);
    installedPlayer() = std::move(player);
}

void playSystemSound(int soundID) {
    SystemSoundPlayer player;
    {
        std::lock_guard lock(playerMutex);
        // Called outside the lock, so a player that installs another cannot deadlock.
        player = installedPlayer();
    }
    if (player) player(soundID);
}

}  // namespace platform::capture
