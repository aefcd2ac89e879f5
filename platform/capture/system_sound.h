#pragma once
// System sounds (the camera shutter is 1108). The capture layer plays nothing itself: the
// layer that owns audio output installs a player; without one the call is silent.

#include <functional>

namespace platform::capture {

inline constexpr int kShutterSoundID = 1108;

using SystemSoundPlayer = std::function<void(int soundID)>;

void setSystemSoundPlayer(SystemSoundPlayer player);
void playSystemSound(int soundID);

}  // namespace platform::capture
